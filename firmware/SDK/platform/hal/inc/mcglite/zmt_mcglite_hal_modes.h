/*
 * zmt_mcglite_hal_modes — MCG-Lite modes: the mode query and the switches of MCGOUTCLK to HIRC,
 * LIRC or the external clock. Each switch waits, without a time-out, until S.CLKST confirms it.
 */
#ifndef ZMT_MCGLITE_HAL_MODES_H
#define ZMT_MCGLITE_HAL_MODES_H

#include "mcglite/zmt_mcglite_hal.h"

typedef enum : uint8_t {
    kMcgliteModeHirc48M = 0u,
    kMcgliteModeLirc8M = 1u,
    kMcgliteModeLirc2M = 2u,
    kMcgliteModeExt = 3u,
    kMcgliteModeLirc = 4u, /* not reported by this driver */
    kMcgliteModeStop = 5u, /* not reported by this driver */
    kMcgliteModeError = 6u
} mcglite_mode_t;

typedef enum : uint8_t {
    kMcgliteModeErrNone = 0u,
    kMcgliteModeErrExt = 1u /* no external clock known (g_xtal0ClkFreq is 0) */
} mcglite_mode_error_t;

#ifdef __cplusplus
extern "C" {
#endif

/* The mode S.CLKST and, for the LIRC, C2.IRCS report; the dividers play no part. */
mcglite_mode_t CLOCK_HAL_GetMode(MCG_Type* base);

/* MCGOUTCLK from HIRC. MC.HIRCEN is set and stays set after later switches away. */
mcglite_mode_error_t CLOCK_HAL_SetHircMode(MCG_Type* base);

/* MCGOUTCLK from the LIRC at frequency `lirc`, first divider `div1`. A change of frequency while
 * the LIRC is the source goes through HIRC first. MC.LIRC_DIV2 is not changed. */
mcglite_mode_error_t CLOCK_HAL_SetLircMode(MCG_Type* base, mcglite_lirc_select_t lirc, mcglite_lirc_div_t div1);

/* MCGOUTCLK from the external clock, as C2.EREFS0 and the oscillator are already configured.
 * Returns kMcgliteModeErrExt, touching no register, while g_xtal0ClkFreq is 0. */
mcglite_mode_error_t CLOCK_HAL_SetExtMode(MCG_Type* base);

#ifdef __cplusplus
}
#endif

#endif /* ZMT_MCGLITE_HAL_MODES_H */
