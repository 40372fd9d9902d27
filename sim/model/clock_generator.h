// MCG-Lite: the source of MCGOUTCLK follows the requested one after a switch delay, and the OSC0
// oscillator reports itself stable some time after it is requested.
#pragma once

#include <functional>

#include "register_block.h"
#include "timeline.h"

namespace mulcon::model {

class ClockGenerator : public RegisterBlock {
  public:
    static constexpr Cycles kSwitchDelay = 64;     // core cycles from C1.CLKS to S.CLKST
    static constexpr Cycles kOscStartDelay = 4096; // core cycles until S.OSCINIT0

    ClockGenerator(Timeline& timeline, std::function<bool()> oscillatorRequested);

    uint32_t clockSourceStatus() const { return field(field::MCG_S_CLKST); }
    bool oscillatorStable() const { return field(field::MCG_S_OSCINIT0) != 0; }

    // Called when something that starts or stops the oscillator changed (OSC CR, MCG C2, C1).
    void oscillatorRequestChanged();

    // The state of `from` (a snapshot of this model): the registers and the pending events.
    void assignState(const ClockGenerator& from)
    {
        RegisterBlock::assignState(from);
        switchEvent_ = from.switchEvent_;
        oscEvent_ = from.oscEvent_;
    }

  protected:
    void onWrite(Reg reg, uint32_t index, uint32_t written, uint32_t previous) override;
    void onReset() override;

  private:
    void scheduleSwitch();

    Timeline& timeline_;
    std::function<bool()> oscillatorRequested_;
    // The state, all of it in assignState.
    Timeline::EventId switchEvent_ = 0;
    Timeline::EventId oscEvent_ = 0;
};

} // namespace mulcon::model
