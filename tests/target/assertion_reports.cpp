/*
 * Assertion reports with the console open, one case per run, chosen by the first input character:
 * the report must be the whole output, in its exact text, and the device must stop after it.
 *   l  INT_SYS_InstallHandler below the table      h  above it
 *   c  CLOCK_SYS_EnableLpuartClock(1)              p  the platform's own assert_func
 *   n  the C library's hook without a function name
 *   u  the hook with PTB1 taken away from LPUART0: the report never leaves the chip
 * The pins are routed first, as the board's bring-up would.
 */
#include <assert.h>
#include <stddef.h>

#include "Cpu.h"
#include "clock/QT21H6/zmt_clock_QT21H6.h"
#include "interrupt/zmt_interrupt_manager.h"
#include "port/zmt_port_hal.h"
#include "zmt_debug_console.h"
#include "zmt_misc_utilities.h"

#include "../common/raw_uart.h"

static void handler(void) {}

int main(void)
{
    uart_route_pins();
    Components_Init();
    const int which = debug_getchar();
    switch (which) {
    case 'l':
        (void)INT_SYS_InstallHandler((IRQn_Type)-15, handler);
        break;
    case 'h':
        (void)INT_SYS_InstallHandler((IRQn_Type)32, handler);
        break;
    case 'c':
        CLOCK_SYS_EnableLpuartClock(1);
        break;
    case 'p':
        assert_func("../Sources/main", 7, "main", "a > 0");
    case 'u':
        PORT_HAL_SetMuxMode(PORTB, 1U, kPortPinDisabled);
        __assert_func("../Sources/main", 7, NULL, "a > 0");
    case 'n':
        __assert_func("../Sources/main", 7, NULL, "a > 0");
    default:
        break;
    }
    (void)debug_printf("case %c returned\n", which);
    return 0;
}
