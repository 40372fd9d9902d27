// Seeded random ARMv6-M code and operands for the lockstep test: every 16-bit halfword value (so
// every 16-bit encoding, allocated or not, and the 32-bit prefixes with random second halves), plus
// the six 32-bit instructions built on purpose (BL, MRS, MSR, DMB, DSB, ISB) with their valid
// special-register numbers, the hints and CPS. Encodings the architecture leaves UNPREDICTABLE are
// never produced: there the two cores may rightly differ.
#pragma once

#include <cstdint>
#include <random>

namespace mulcon::lockstep {

struct Encoding {
    uint16_t first;
    uint16_t second; // for a 32-bit instruction
    bool wide;
};

bool isWidePrefix(uint16_t first);
// The ARMv6-M manual's UNPREDICTABLE cases (and STM's UNKNOWN stored base) for this encoding.
bool unpredictable(uint16_t first, uint16_t second);

class InstructionGenerator {
  public:
    explicit InstructionGenerator(uint64_t seed) : random_(seed) {}

    Encoding next();
    // A register value: the boundaries of the arithmetic, small numbers, and addresses in and
    // around flash and RAM (word-aligned or not), so loads, stores and branches land everywhere.
    uint32_t operand();
    uint32_t below(uint32_t bound) { return std::uniform_int_distribution<uint32_t>(0, bound - 1)(random_); }
    bool chance(uint32_t percent) { return below(100) < percent; }
    uint32_t word() { return static_cast<uint32_t>(random_()); }

  private:
    Encoding candidate();
    uint16_t halfword() { return static_cast<uint16_t>(random_()); }
    uint32_t specialRegister();

    std::mt19937_64 random_;
};

} // namespace mulcon::lockstep
