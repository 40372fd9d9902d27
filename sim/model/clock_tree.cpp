#include "clock_tree.h"

namespace mulcon::model {

uint32_t ClockTree::lirc() const
{
    const bool running = mcg_.field(field::MCG_C1_IRCLKEN) != 0 || mcg_.clockSourceStatus() == 1;
    if (!running) {
        return 0;
    }
    return mcg_.field(field::MCG_C2_IRCS) != 0 ? 8000000u : 2000000u;
}

uint32_t ClockTree::mcgIrClk() const
{
    return lirc() >> (mcg_.field(field::MCG_SC_FCRDIV) + mcg_.field(field::MCG_MC_LIRC_DIV2));
}

uint32_t ClockTree::mcgOutClk() const
{
    switch (mcg_.clockSourceStatus()) {
    case 0:
        return kHirc;
    case 1:
        return lirc() >> mcg_.field(field::MCG_SC_FCRDIV);
    case 2:
        return externalClock();
    default:
        return 0;
    }
}

uint32_t ClockTree::mcgPClk() const
{
    const bool hircRuns = mcg_.field(field::MCG_MC_HIRCEN) != 0 || mcg_.clockSourceStatus() == 0;
    return hircRuns ? kHirc : 0;
}

uint32_t ClockTree::coreClock() const
{
    return mcgOutClk() / (sim_.field(field::SIM_CLKDIV1_OUTDIV1) + 1u);
}

uint32_t ClockTree::externalClock() const
{
    const bool clockInput = mcg_.field(field::MCG_C2_EREFS0) == 0;
    return clockInput || mcg_.oscillatorStable() ? kCrystal : 0;
}

uint32_t ClockTree::osc0ErClk() const
{
    return osc_.externalReferenceEnabled() ? externalClock() : 0;
}

uint32_t ClockTree::lpuart0Clock() const
{
    switch (sim_.field(field::SIM_SOPT2_LPUART0SRC)) {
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

} // namespace mulcon::model
