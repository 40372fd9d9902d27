/*
 * The time base on a SysTick clock of 999 Hz, too slow for a 1 ms tick, before the console is open
 * (where bring-up starts it): the time base's check fails and its report must reach the console.
 * The core runs from an external clock the board declares as 999 Hz. Only the pins are routed
 * beforehand, or nothing would leave the chip.
 */
#include "mcglite/zmt_mcglite_hal_modes.h"
#include "zmt_debug_console.h"
#include "zmt_os_abstraction_bm.h"

#include "../common/raw_uart.h"

int main(void)
{
    uart_route_pins();
    g_xtal0ClkFreq = 999;
    if (CLOCK_HAL_SetExtMode(MCG) != kMcgliteModeErrNone) {
        return 1;
    }
    OSA_TimeInit();
    (void)debug_printf("OSA_TimeInit returned\n");
    return 0;
}
