// Flash code running with PRIMASK set while an exception waits for it, seen from the code alone: from
// a given address, every way the code can go within a probe's instructions either ends at CPSIE
// (which hands the core to the waiting exception) or runs out of instructions, never storing, never
// touching the bus, and never back at its start with the registers it had there (a register that
// each way back changes by a constant tells them apart). A probe for a loop there finds none, for
// any registers; what it would run, the core runs as well. Kept per address, for flash that the
// owner says when it changes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace mulcon::sim {

class MaskedStretch {
  public:
    explicit MaskedStretch(std::span<const uint8_t> flash) : flash_(flash) {}

    // The most cycles a probe of `instructions` from `pc` can run when it is proven to find no loop
    // and to end at CPSIE or at its count; none when that is not proven.
    std::optional<uint64_t> probeCycles(uint32_t pc, uint32_t instructions);
    // The flash changed (a debugger's write, a reset after one): nothing known holds.
    void forget() { known_.fill(Known{}); }

  private:
    std::optional<uint64_t> prove(uint32_t pc, uint32_t instructions) const;

    struct Known {
        uint32_t pc = UINT32_MAX; // none
        uint32_t instructions = 0;
        std::optional<uint64_t> cycles;
    };
    std::span<const uint8_t> flash_;
    std::array<Known, 16> known_{}; // by halfword address
};

} // namespace mulcon::sim
