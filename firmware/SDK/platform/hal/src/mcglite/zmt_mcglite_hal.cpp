/*
 * zmt_mcglite_hal — MCG-Lite frequency queries and the crystal-frequency globals.
 */
#include "mcglite/zmt_mcglite_hal.h"

/* No initialisers: both lie in the zero-filled data and read 0 until the bring-up stores the
 * crystal frequency. */
uint32_t g_xtal0ClkFreq;
uint32_t g_xtalRtcClkFreq;

uint32_t CLOCK_HAL_GetLircClk(MCG_Type* base)
{
    /* The LIRC also runs with its enable bit clear while it drives MCGOUTCLK. */
    if (!CLOCK_HAL_GetLircCmd(base) && CLOCK_HAL_GetClkSrcStat(base) != kMcgliteClkSrcLirc) {
        return kMcgliteConst0;
    }
    return CLOCK_HAL_GetLircSelMode(base) == kMcgliteLircSel8M ? kMcgliteConst8M : kMcgliteConst2M;
}

/* The LIRC dividers divide by 2^code, so every division is a truncating right shift. */
uint32_t CLOCK_HAL_GetLircDiv1Clk(MCG_Type* base)
{
    const uint8_t divider1 = CLOCK_HAL_GetLircDiv1(base);
    return CLOCK_HAL_GetLircClk(base) >> divider1;
}

uint32_t CLOCK_HAL_GetInternalRefClk(MCG_Type* base)
{
    const uint8_t divider1 = CLOCK_HAL_GetLircDiv1(base);
    const uint8_t divider2 = CLOCK_HAL_GetLircDiv2(base);
    return CLOCK_HAL_GetLircClk(base) >> (divider1 + divider2);
}

/* Selected by the source in use (S.CLKST), not by the one requested (C1.CLKS). */
uint32_t CLOCK_HAL_GetOutClk(MCG_Type* base)
{
    const mcglite_mcgoutclk_source_t clkSrc = CLOCK_HAL_GetClkSrcStat(base);
    switch (clkSrc) {
    case kMcgliteClkSrcHirc:
        return kMcgliteConst48M;
    case kMcgliteClkSrcLirc:
        /* MC.LIRC_DIV2 feeds MCGIRCLK only. */
        return CLOCK_HAL_GetLircDiv1Clk(base);
    case kMcgliteClkSrcExt:
        return g_xtal0ClkFreq;
    default:
        return kMcgliteConst0;
    }
}

uint32_t CLOCK_HAL_GetPeripheralClk(MCG_Type* base)
{
    if (CLOCK_HAL_GetHircCmd(base) || CLOCK_HAL_GetClkSrcStat(base) == kMcgliteClkSrcHirc) {
        return kMcgliteConst48M;
    }
    return kMcgliteConst0;
}
