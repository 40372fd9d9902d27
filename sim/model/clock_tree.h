// The clock tree of the QT21H6, computed from the registers on every question, so a firmware that
// misprograms a divider or a selection gets its peripherals at the wrong rate.
#pragma once

#include <cstdint>

#include "clock_generator.h"
#include "oscillator.h"
#include "system_integration.h"

namespace mulcon::model {

class ClockTree {
  public:
    static constexpr uint32_t kHirc = 48000000;
    static constexpr uint32_t kCrystal = 32768; // the board's OSC0 crystal

    ClockTree(const SystemIntegration& sim, const ClockGenerator& mcg, const Oscillator& osc)
        : sim_(sim), mcg_(mcg), osc_(osc)
    {
    }

    uint32_t lirc() const;          // 0, 2 MHz or 8 MHz
    uint32_t mcgIrClk() const;      // LIRC after both dividers
    uint32_t mcgOutClk() const;     // from the source in S.CLKST
    uint32_t mcgPClk() const;       // HIRC to the peripherals: only while HIRC runs
    uint32_t coreClock() const;     // MCGOUTCLK / (OUTDIV1 + 1)
    uint32_t externalClock() const; // OSC0: a clock input at once, a crystal once it is stable
    uint32_t osc0ErClk() const;     // the external clock while CR.ERCLKEN is set
    uint32_t lpuart0Clock() const;  // from SOPT2.LPUART0SRC
    uint32_t systickClock(bool coreSource) const;
    // Moves on with every change of the registers the core clock is computed from (asked at every
    // slice and write: inline).
    uint64_t coreClockChanges() const { return mcg_.changes() + sim_.changes(); }
    // ... of the registers any clock here is computed from (asked for every character).
    uint64_t changes() const { return mcg_.changes() + sim_.changes() + osc_.changes(); }

  private:
    const SystemIntegration& sim_;
    const ClockGenerator& mcg_;
    const Oscillator& osc_;
};

} // namespace mulcon::model
