/*
 * zmt_clock_QT21H6 — clock services of the QT21H6.
 */
#include "clock/QT21H6/zmt_clock_QT21H6.h"

#include "clock/zmt_clock_manager_common.h"
#include "mcglite/zmt_mcglite_hal.h"
#include "osc/zmt_osc_hal.h"
#include "zmt_assert.h"

/* The clock gate of each LPUART instance; its length bounds the instance number. */
static const sim_clock_gate_name_t lpuartGateTable[] = {kSimClockGateLpuart0};

uint32_t CLOCK_SYS_GetCoreClockFreq(void)
{
    return CLOCK_HAL_GetOutClk(MCG) / (CLOCK_HAL_GetOutDiv1(SIM) + 1u);
}

/* OSC0ERCLK has no divider on this device. */
uint32_t CLOCK_SYS_GetOsc0ExternalRefClockFreq(void)
{
    return OSC_HAL_GetExternalRefClkCmd(g_oscBase[0]) ? g_xtal0ClkFreq : 0u;
}

uint32_t CLOCK_SYS_GetLpuartFreq(uint32_t instance)
{
    uint32_t freq;
    const clock_lpuart_src_t src = CLOCK_HAL_GetLpuartSrc(SIM, instance);
    switch (src) {
    case kClockLpuartSrcIrc48M:
        /* The selection alone decides; whether HIRC runs is not consulted. */
        freq = kMcgliteConst48M;
        break;
    case kClockLpuartSrcOsc0erClk:
        freq = CLOCK_SYS_GetOsc0ExternalRefClockFreq();
        break;
    case kClockLpuartSrcMcgIrClk:
        freq = CLOCK_HAL_GetInternalRefClk(MCG);
        break;
    default:
        freq = 0u;
        break;
    }
    return freq;
}

void CLOCK_SYS_EnableLpuartClock(uint32_t instance)
{
    /* The report carries this expression's text as written: keep it unformatted. */
    /* clang-format off */
    ZMT_ASSERT(instance < sizeof(lpuartGateTable)/sizeof(lpuartGateTable[0]),
               "../SDK/platform/system/src/clock/QT21H6/zmt_clock_QT21H6", 620);
    /* clang-format on */

    SIM_HAL_EnableClock(SIM, lpuartGateTable[instance]);
}
