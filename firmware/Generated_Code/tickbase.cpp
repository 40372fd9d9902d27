/*
 * tickbase — SysTick time base. The counter has one writer, the SysTick exception; readers take a
 * halfword load, which the core performs as one access, so no masking is needed.
 */
#include "tickbase.h"

#include "QT21H6.h"
#include "clock/zmt_clock_manager.h"
#include "zmt_assert.h"

#if MULCON_HOST
#define TICKBASE_LOCAL
#else
#define TICKBASE_LOCAL static
#endif

extern "C" {

TICKBASE_LOCAL volatile uint16_t SwTimerIsrCounter;

void OSA_TimeInit(void)
{
    uint64_t divider;

    REG_WRITE32(&SysTick->CTRL, 0U);
    REG_WRITE32(&SysTick->VAL, 0U);
    CLOCK_SYS_SetSystickSrc(kClockSystickSrcCore);
    /* (freq x period) / 1000000, truncated. The product exceeds 32 bits at 48 MHz; since the period
     * divides a second, the quotient equals freq / (1000000 / period) for every freq, which spares
     * the image the 64-bit division routines (about 800 bytes). */
    static_assert(1000000U % TICKBASE_TIMER_PERIOD_US == 0U, "the tick period divides a second");
    divider = (uint64_t)(CLOCK_SYS_GetSystickFreq() / (1000000U / TICKBASE_TIMER_PERIOD_US));
    ZMT_ASSERT(divider != 0U, "../Generated_Code/tickbase", 100);
    REG_WRITE32(&SysTick->LOAD, (uint32_t)divider - 1U);
    /* SysTick at priority level 1 of 4: the level in the implemented top bits of SHP[1] 31:24. */
    REG_WRITE32(&SCB->SHP[1],
                (REG_READ32(&SCB->SHP[1]) & 0x00FFFFFFU) | ((uint32_t)(1U << (8U - __NVIC_PRIO_BITS)) << 24));
    REG_WRITE32(&SysTick->CTRL, SysTick_CTRL_CLKSOURCE_MASK | SysTick_CTRL_TICKINT_MASK | SysTick_CTRL_ENABLE_MASK);
}

void SysTick_Handler(void)
{
    SwTimerIsrCounter = (uint16_t)(SwTimerIsrCounter + 1U);
}

uint32_t OSA_TimeGetMsec(void)
{
    return SwTimerIsrCounter;
}

uint32_t OSA_TimeDiff(uint32_t time_start, uint32_t time_end)
{
    if (time_end >= time_start) {
        return time_end - time_start;
    }
    /* The counter wrapped once. */
    return time_end - time_start + ZMT_OSA_TIME_RANGE + 1U;
}

} /* extern "C" */
