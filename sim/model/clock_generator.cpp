#include "clock_generator.h"

namespace mulcon::model {
namespace {
// C1.CLKS and S.CLKST values.
constexpr uint32_t kClkSrcLirc = 1;
constexpr uint32_t kClkSrcExt = 2;
} // namespace

ClockGenerator::ClockGenerator(Timeline& timeline, std::function<bool()> oscillatorRequested)
    : RegisterBlock(Instance::MCG_), timeline_(timeline), oscillatorRequested_(std::move(oscillatorRequested))
{
}

void ClockGenerator::onReset()
{
    switchEvent_ = 0;
    oscEvent_ = 0;
}

void ClockGenerator::onWrite(Reg reg, uint32_t index, uint32_t written, uint32_t previous)
{
    (void)index, (void)written;
    const uint32_t changed = value(reg) ^ previous;
    switch (reg) {
    case Reg::MCG_C1:
        if ((changed & field::MCG_C1_CLKS.mask()) != 0) {
            scheduleSwitch();
        }
        break;
    case Reg::MCG_C2:
        // The LIRC changes frequency without a clean transition: not while it drives MCGOUTCLK.
        if ((changed & field::MCG_C2_IRCS.mask()) != 0 && clockSourceStatus() == kClkSrcLirc) {
            guestError("IRCS changed while the LIRC drives MCGOUTCLK; the core clock glitches");
        }
        break;
    default:
        return;
    }
    oscillatorRequestChanged();
}

void ClockGenerator::scheduleSwitch()
{
    timeline_.cancel(switchEvent_);
    switchEvent_ = timeline_.scheduleIn(kSwitchDelay, [this] {
        switchEvent_ = 0;
        const uint32_t requested = field(field::MCG_C1_CLKS);
        // The external clock is taken only once the oscillator runs, when it is the reference.
        if (requested == kClkSrcExt && field(field::MCG_C2_EREFS0) != 0 && !oscillatorStable()) {
            scheduleSwitch();
            return;
        }
        setField(field::MCG_S_CLKST, requested);
    });
}

void ClockGenerator::oscillatorRequestChanged()
{
    const bool wanted =
        field(field::MCG_C2_EREFS0) != 0 && (oscillatorRequested_() || field(field::MCG_C1_CLKS) == kClkSrcExt);
    if (!wanted) {
        timeline_.cancel(oscEvent_);
        oscEvent_ = 0;
        setField(field::MCG_S_OSCINIT0, 0);
        return;
    }
    if (oscillatorStable() || oscEvent_ != 0) {
        return;
    }
    oscEvent_ = timeline_.scheduleIn(kOscStartDelay, [this] {
        oscEvent_ = 0;
        setField(field::MCG_S_OSCINIT0, 1);
    });
}

} // namespace mulcon::model
