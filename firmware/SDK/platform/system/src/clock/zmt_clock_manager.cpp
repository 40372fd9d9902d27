/*
 * zmt_clock_manager — the SysTick counting clock.
 */
#include "clock/zmt_clock_manager.h"

uint32_t CLOCK_SYS_GetSystickFreq(void)
{
    if ((REG_READ32(&SysTick->CTRL) & SysTick_CTRL_CLKSOURCE_MASK) != 0u) {
        return CLOCK_SYS_GetCoreClockFreq();
    }
    return CLOCK_SYS_GetCoreClockFreq() / ZMT_FEATURE_SYSTICK_EXT_REF_CORE_DIV;
}
