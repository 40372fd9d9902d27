/*
 * zmt_mcglite_hal_modes — MCG-Lite mode query and mode switches.
 */
#include "mcglite/zmt_mcglite_hal_modes.h"

/* The hardware takes the new source some time after C1.CLKS is written. */
static void wait_for_clk_src(MCG_Type* base, mcglite_mcgoutclk_source_t src)
{
    while (CLOCK_HAL_GetClkSrcStat(base) != src) {
    }
}

mcglite_mode_t CLOCK_HAL_GetMode(MCG_Type* base)
{
    mcglite_mode_t mode;
    const mcglite_mcgoutclk_source_t clkSrc = CLOCK_HAL_GetClkSrcStat(base);
    switch (clkSrc) {
    case kMcgliteClkSrcHirc:
        mode = kMcgliteModeHirc48M;
        break;
    case kMcgliteClkSrcLirc:
        mode = CLOCK_HAL_GetLircSelMode(base) == kMcgliteLircSel8M ? kMcgliteModeLirc8M : kMcgliteModeLirc2M;
        break;
    case kMcgliteClkSrcExt:
        mode = kMcgliteModeExt;
        break;
    default:
        mode = kMcgliteModeError;
        break;
    }
    return mode;
}

mcglite_mode_error_t CLOCK_HAL_SetHircMode(MCG_Type* base)
{
    CLOCK_HAL_SetHircCmd(base, true);
    CLOCK_HAL_SetClkSrc(base, kMcgliteClkSrcHirc);
    wait_for_clk_src(base, kMcgliteClkSrcHirc);
    return kMcgliteModeErrNone;
}

mcglite_mode_error_t CLOCK_HAL_SetLircMode(MCG_Type* base, mcglite_lirc_select_t lirc, mcglite_lirc_div_t div1)
{
    const mcglite_mode_t curMode = CLOCK_HAL_GetMode(base);

    /* C2.IRCS must not change while the LIRC drives MCGOUTCLK: move to HIRC for the change. */
    if ((curMode == kMcgliteModeLirc8M && lirc == kMcgliteLircSel2M) ||
        (curMode == kMcgliteModeLirc2M && lirc == kMcgliteLircSel8M)) {
        CLOCK_HAL_SetHircMode(base);
    }

    CLOCK_HAL_SetLircSelMode(base, lirc);
    CLOCK_HAL_SetLircCmd(base, true);
    CLOCK_HAL_SetLircDiv1(base, div1);
    CLOCK_HAL_SetClkSrc(base, kMcgliteClkSrcLirc);
    wait_for_clk_src(base, kMcgliteClkSrcLirc);
    return kMcgliteModeErrNone;
}

mcglite_mode_error_t CLOCK_HAL_SetExtMode(MCG_Type* base)
{
    if (g_xtal0ClkFreq == 0u) {
        return kMcgliteModeErrExt;
    }
    CLOCK_HAL_SetClkSrc(base, kMcgliteClkSrcExt);
    /* A crystal needs its start-up; a clock input is ready at once. */
    if (CLOCK_HAL_GetExtRefSelMode(base) == kOscSrcOsc) {
        while (!CLOCK_HAL_IsOscStable(base)) {
        }
    }
    wait_for_clk_src(base, kMcgliteClkSrcExt);
    return kMcgliteModeErrNone;
}
