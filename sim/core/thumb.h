// What a Thumb instruction of ARMv6-M does to memory, from its first halfword: enough to tell a
// loop that cannot change anything from one that can. Not a decoder of what it computes.
#pragma once

#include <cstdint>

namespace mulcon::sim::thumb {

enum class Effect : uint8_t {
    None,        // registers and flags only (data processing, branches, BL, MRS/MSR, barriers)
    LiteralLoad, // LDR from a PC-relative literal
    Load,        // any other data read
    Store,       // any data write (STR*, PUSH, STM)
    System,      // SVC, BKPT, UDF, CPS, WFI, WFE, SEV: the core's state beyond registers
};

Effect effect(uint16_t first);

// True when the instruction is 32 bits long, `first` being its first halfword.
inline bool isWide(uint16_t first)
{
    return (first & 0xF800u) >= 0xE800u;
}

inline constexpr uint16_t kWfi = 0xBF30u;
inline constexpr uint16_t kWfe = 0xBF20u;

} // namespace mulcon::sim::thumb
