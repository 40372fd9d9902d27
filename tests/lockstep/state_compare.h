// What differs between two architectural states and two RAM images, as one line a reader can act
// on ("r3 0x00000001 / 0x00000002, C 1 / 0"): ours first, the reference's second.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "cpu_core.h"

namespace mulcon::lockstep {

std::string hex32(uint32_t value);
// All of it: "r0=0x... ... NZCV=0100 T=1 IPSR=0 PRIMASK=0 CONTROL=0".
std::string stateText(const sim::CpuCore::State& s);
std::string stateDifferences(const sim::CpuCore::State& ours, const sim::CpuCore::State& theirs);
// The first differing word of RAM at `base`, or empty.
std::string ramDifferences(std::span<const uint8_t> ours, std::span<const uint8_t> theirs, uint32_t base);
// "0x4770" or "0xF3EF 0x8000".
std::string encodingText(uint16_t first, uint16_t second, bool wide);

} // namespace mulcon::lockstep
