#include "clock_generator.h"

namespace mulcon::model {
namespace {
constexpr uint32_t kClkSrcLirc = 1;
constexpr uint32_t kClkSrcExt = 2;
constexpr uint32_t kC2Ircs = 1u << 0;
}  // namespace

ClockGenerator::ClockGenerator(Timeline& timeline, std::function<bool()> oscillatorRequested)
    : RegisterBlock("MCG", "MCG"), timeline_(timeline), oscillatorRequested_(std::move(oscillatorRequested))
{
}

void ClockGenerator::onReset()
{
    switchEvent_ = 0;
    oscEvent_ = 0;
}

void ClockGenerator::onWrite(Slot& slot, uint32_t previous)
{
    if (slot.info->name == "C1" && ((slot.value ^ previous) & 0xC0u) != 0) {
        scheduleSwitch();
    }
    // The LIRC changes frequency without a clean transition: not while it drives MCGOUTCLK.
    if (slot.info->name == "C2" && ((slot.value ^ previous) & kC2Ircs) != 0 && clockSourceStatus() == kClkSrcLirc) {
        guestError("C2.IRCS changed while the LIRC drives MCGOUTCLK; the core clock glitches");
    }
    if (slot.info->name == "C1" || slot.info->name == "C2") {
        oscillatorRequestChanged();
    }
}

void ClockGenerator::scheduleSwitch()
{
    timeline_.cancel(switchEvent_);
    switchEvent_ = timeline_.scheduleIn(kSwitchDelay, [this] {
        switchEvent_ = 0;
        const uint32_t requested = field("C1", 6, 2);
        // The external clock is taken only once the oscillator runs, when it is the reference.
        if (requested == kClkSrcExt && field("C2", 2, 1) != 0 && !oscillatorStable()) {
            scheduleSwitch();
            return;
        }
        setField("S", 2, 2, requested);
    });
}

void ClockGenerator::oscillatorRequestChanged()
{
    const bool wanted = field("C2", 2, 1) != 0 && (oscillatorRequested_() || field("C1", 6, 2) == kClkSrcExt);
    if (!wanted) {
        timeline_.cancel(oscEvent_);
        oscEvent_ = 0;
        setField("S", 1, 1, 0);
        return;
    }
    if (oscillatorStable() || oscEvent_ != 0) {
        return;
    }
    oscEvent_ = timeline_.scheduleIn(kOscStartDelay, [this] {
        oscEvent_ = 0;
        setField("S", 1, 1, 1);
    });
}

}  // namespace mulcon::model
