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
#include <span>

namespace mulcon::sim {

class MaskedStretch {
  public:
    // For probes of `instructions`.
    MaskedStretch(std::span<const uint8_t> flash, uint32_t instructions) : flash_(flash), instructions_(instructions) {}

    static constexpr uint64_t kUnproven = UINT64_MAX;
    // The most cycles a probe from `pc` can run when it is proven to find no loop and to end at
    // CPSIE or at its count; kUnproven when that is not proven. Inline: asked at every slice end
    // inside such code.
    uint64_t probeCycles(uint32_t pc)
    {
        const Known& known = known_[(pc >> 1) % known_.size()];
        return known.pc == pc ? known.cycles : learn(pc);
    }
    // The flash changed (a debugger's write, a reset after one): nothing known holds.
    void forget() { known_.fill(Known{}); }

  private:
    uint64_t learn(uint32_t pc);
    uint64_t prove(uint32_t pc) const;

    struct Known {
        uint32_t pc = UINT32_MAX; // none
        uint64_t cycles = kUnproven;
    };
    std::span<const uint8_t> flash_;
    uint32_t instructions_;
    std::array<Known, 16> known_{}; // by halfword address
};

} // namespace mulcon::sim
