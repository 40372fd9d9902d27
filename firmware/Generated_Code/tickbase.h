/*
 * tickbase — the board's millisecond time base on SysTick: a 1 ms period, a 16-bit tick counter
 * incremented by the SysTick exception, and the OS abstraction's time queries.
 */
#ifndef TICKBASE_H
#define TICKBASE_H

#include <stdint.h>

#include "zmt_os_abstraction_bm.h"

#define TICKBASE_TIMER_PERIOD_US 1000U

#ifdef __cplusplus
extern "C" {
#endif

void SysTick_Handler(void);

#if MULCON_HOST
/* The tick counter, for host tests only: on the chip it is file-local. */
extern volatile uint16_t SwTimerIsrCounter;
#endif

#ifdef __cplusplus
}
#endif

#endif /* TICKBASE_H */
