/*
 * zmt_clock_QT21H6 — clock services of the QT21H6: core clock, OSC0 external reference clock, the
 * LPUART functional clock, its source and its clock gate.
 */
#ifndef ZMT_CLOCK_QT21H6_H
#define ZMT_CLOCK_QT21H6_H

#include <stdint.h>

#include "QT21H6.h"
#include "sim/QT21H6/zmt_sim_hal_QT21H6.h"

#ifdef __cplusplus
extern "C" {
#endif

/* MCGOUTCLK / (OUTDIV1 + 1), in hertz. */
uint32_t CLOCK_SYS_GetCoreClockFreq(void);

/* OSC0ERCLK in hertz: the OSC0 external clock while CR.ERCLKEN is set, else 0. */
uint32_t CLOCK_SYS_GetOsc0ExternalRefClockFreq(void);

/* The functional clock of LPUART `instance` in hertz, from its SOPT2 selection. Every instance
 * number reads LPUART0's selection. */
uint32_t CLOCK_SYS_GetLpuartFreq(uint32_t instance);

/* Switches the clock of LPUART `instance` on; `instance` must be 0 (asserted). */
void CLOCK_SYS_EnableLpuartClock(uint32_t instance);

/* Selects the functional clock of LPUART `instance`. */
static inline void CLOCK_SYS_SetLpuartSrc(uint32_t instance, clock_lpuart_src_t lpuartSrc)
{
    CLOCK_HAL_SetLpuartSrc(SIM, instance, lpuartSrc);
}

#ifdef __cplusplus
}
#endif

#endif /* ZMT_CLOCK_QT21H6_H */
