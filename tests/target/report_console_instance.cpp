/*
 * The console opened on a wrong instance: the clock gate's check fails before anything is set up,
 * and its report must still reach the console, which the report opens itself. Only the pins are
 * routed beforehand, or nothing would leave the chip.
 */
#include "clock/QT21H6/zmt_clock_QT21H6.h"
#include "debug_console_config.h"
#include "zmt_debug_console.h"

#include "../common/raw_uart.h"

int main(void)
{
    uart_route_pins();
    CLOCK_SYS_SetLpuartSrc(BOARD_DEBUG_UART_INSTANCE, kClockLpuartSrcMcgIrClk);
    (void)DbgConsole_Init(1, DEBUG_UART_BAUD, DEBUG_UART_TYPE);
    (void)debug_printf("DbgConsole_Init returned\n");
    return 0;
}
