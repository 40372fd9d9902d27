// A real image in lockstep: the whole machine runs it with our core, and after every instruction
// the reference executes the same one from the same state and must reach the same registers, flags
// and RAM. The reference's peripheral reads are answered with what our machine read, and its
// writes must be the ones our machine made; an instruction our core refuses the reference must
// refuse too. Exception entry and return, which the reference does not model for our chip, hand it
// our state afresh.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine.h"

namespace mulcon::lockstep {

struct ImageReport {
    uint64_t instructions = 0; // compared one by one
    uint64_t exceptions = 0;   // entries and returns, where the reference took our state
    uint64_t faults = 0;       // instructions our core refused, which the reference must refuse too
    uint64_t peripheralAccesses = 0;
    uint64_t mismatches = 0;
    std::vector<std::string> firstMismatches;
    sim::StopKind exit = sim::StopKind::Halt;
    std::string reason;
    std::string output;
};

ImageReport lockstepImage(const std::string& imagePath, const std::string& input, uint64_t maxCycles);

} // namespace mulcon::lockstep
