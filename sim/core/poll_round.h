// A poll's round seen from its code in flash: the look, a few one-cycle instructions that neither
// branch nor touch memory, and a branch back to the look. Such a round's registers at its next look
// depend only on what it reads before it writes it; what it writes first (the look's destination,
// the flags a compare sets) it overwrites each round. So a round whose reads are the same at two
// looks comes back to the same registers, whatever it found in what it overwrites.
#pragma once

#include <cstdint>
#include <span>

namespace mulcon::sim {

struct PollRound {
    // The places a round reads and writes: bit i for Ri (R0 to R14), and the flags.
    static constexpr uint32_t kN = 1u << 16, kZ = 1u << 17, kC = 1u << 18, kV = 1u << 19;

    bool known = false;       // the code is such a round
    uint32_t overwritten = 0; // the places it writes before it reads them
    uint32_t branch = 0;      // the address of its branch back
};

// The round of `instructions` from the look at `pc` in `flash`: not known where the code is not
// the look, one-cycle instructions of registers alone and a branch back to `pc`.
PollRound pollRound(std::span<const uint8_t> flash, uint32_t pc, uint64_t instructions);

} // namespace mulcon::sim
