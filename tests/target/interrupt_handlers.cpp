/*
 * A handler installed into the RAM vector table takes effect through VTOR, and the global mask
 * nests: SysTick is held off until the outermost enable.
 */
#include <stdint.h>

#include "Cpu.h"
#include "QT21H6.h"
#include "interrupt/zmt_interrupt_manager.h"
#include "tickbase.h"
#include "zmt_debug_console.h"

static volatile uint32_t s_ticks;

static void count_tick(void)
{
    s_ticks = s_ticks + 1u;
}

/* SysTick periods counted by COUNTFLAG, which shows them whether or not the exception may run. */
static void wait_periods(uint32_t periods)
{
    while (periods > 0u) {
        if ((REG_READ32(&SysTick->CTRL) & SysTick_CTRL_COUNTFLAG_MASK) != 0u) {
            periods--;
        }
    }
}

static const char* yes_no(bool condition)
{
    return condition ? "yes" : "no";
}

int main(void)
{
    Components_Init();
    void* const previous = INT_SYS_InstallHandler(SysTick_IRQn, count_tick);
    (void)debug_printf("replaced SysTick_Handler: %s\n", yes_no(previous == (void*)SysTick_Handler));
    void* const again = INT_SYS_InstallHandler(SysTick_IRQn, count_tick);
    (void)debug_printf("then replaced itself: %s\n", yes_no(again == (void*)count_tick));

    OSA_TimeInit();
    wait_periods(3);
    (void)debug_printf("installed handler runs: %s\n", yes_no(s_ticks != 0u));

    INT_SYS_DisableIRQGlobal();
    INT_SYS_DisableIRQGlobal();
    const uint32_t held = s_ticks;
    wait_periods(3);
    const bool heldWhileMasked = s_ticks == held;
    INT_SYS_EnableIRQGlobal();
    wait_periods(3);
    const bool heldAfterInnerEnable = s_ticks == held;
    INT_SYS_EnableIRQGlobal();
    wait_periods(3);
    const bool runsAfterOuterEnable = s_ticks != held;
    INT_SYS_EnableIRQGlobal();
    (void)debug_printf("held while masked twice: %s\nheld after the inner enable: %s\n"
                       "runs after the outer enable: %s\ncount after an unmatched enable: %u\n",
                       yes_no(heldWhileMasked), yes_no(heldAfterInnerEnable), yes_no(runsAfterOuterEnable),
                       g_interruptDisableCount);
    return 0;
}
