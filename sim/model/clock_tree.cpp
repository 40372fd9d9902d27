#include "clock_tree.h"

#include "clock_generator.h"
#include "oscillator.h"
#include "system_integration.h"

namespace mulcon::model {

uint32_t ClockTree::lirc() const
{
    const bool running = mcg_.field("C1", 1, 1) != 0 || mcg_.clockSourceStatus() == 1;
    if (!running) {
        return 0;
    }
    return mcg_.field("C2", 0, 1) != 0 ? 8000000u : 2000000u;
}

uint32_t ClockTree::mcgIrClk() const
{
    return lirc() >> (mcg_.field("SC", 1, 3) + mcg_.field("MC", 0, 3));
}

uint32_t ClockTree::mcgOutClk() const
{
    switch (mcg_.clockSourceStatus()) {
    case 0:
        return kHirc;
    case 1:
        return lirc() >> mcg_.field("SC", 1, 3);
    case 2:
        return externalClock();
    default:
        return 0;
    }
}

uint32_t ClockTree::mcgPClk() const
{
    const bool hircRuns = mcg_.field("MC", 7, 1) != 0 || mcg_.clockSourceStatus() == 0;
    return hircRuns ? kHirc : 0;
}

uint32_t ClockTree::coreClock() const
{
    return mcgOutClk() / (sim_.field("CLKDIV1", 28, 4) + 1u);
}

uint32_t ClockTree::externalClock() const
{
    const bool clockInput = mcg_.field("C2", 2, 1) == 0;
    return clockInput || mcg_.oscillatorStable() ? kCrystal : 0;
}

uint32_t ClockTree::osc0ErClk() const
{
    return osc_.externalReferenceEnabled() ? externalClock() : 0;
}

uint32_t ClockTree::lpuart0Clock() const
{
    switch (sim_.field("SOPT2", 26, 2)) {
    case 1:
        return mcgPClk();
    case 2:
        return osc0ErClk();
    case 3:
        return mcgIrClk();
    default:
        return 0;
    }
}

uint32_t ClockTree::systickClock(bool coreSource) const
{
    return coreSource ? coreClock() : coreClock() / 16u;
}

}  // namespace mulcon::model
