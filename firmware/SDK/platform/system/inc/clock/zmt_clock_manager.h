/*
 * zmt_clock_manager — clock services: the SysTick counting clock and its source, and the device's
 * clock services below them.
 */
#ifndef ZMT_CLOCK_MANAGER_H
#define ZMT_CLOCK_MANAGER_H

#include <stdint.h>

#include "QT21H6.h"
#include "clock/QT21H6/zmt_clock_QT21H6.h"
#include "clock/zmt_clock_manager_common.h"

/* Codes of SysTick CTRL.CLKSOURCE. */
typedef enum : uint8_t {
    kClockSystickSrcExtRef = 0u, /* the core clock / ZMT_FEATURE_SYSTICK_EXT_REF_CORE_DIV */
    kClockSystickSrcCore = 1u
} clock_systick_src_t;

#ifdef __cplusplus
extern "C" {
#endif

/* The clock SysTick counts, in hertz. */
uint32_t CLOCK_SYS_GetSystickFreq(void);

/* SysTick CTRL.CLKSOURCE = `src`. A plain read-modify-write: the engine does not reach the core's
 * private peripheral bus. */
static inline void CLOCK_SYS_SetSystickSrc(clock_systick_src_t src)
{
    REG_WRITE32(&SysTick->CTRL, (REG_READ32(&SysTick->CTRL) & ~SysTick_CTRL_CLKSOURCE_MASK) |
                                    (((uint32_t)src << SysTick_CTRL_CLKSOURCE_SHIFT) & SysTick_CTRL_CLKSOURCE_MASK));
}

#ifdef __cplusplus
}
#endif

#endif /* ZMT_CLOCK_MANAGER_H */
