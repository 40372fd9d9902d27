/*
 * The console opened on a wrong instance: the clock gate's check fails before anything is set up,
 * and its report must still reach the console, which the report opens itself.
 */
#include "clock/QT21H6/zmt_clock_QT21H6.h"
#include "debug_console_config.h"
#include "zmt_debug_console.h"

int main(void)
{
    CLOCK_SYS_SetLpuartSrc(BOARD_DEBUG_UART_INSTANCE, kClockLpuartSrcMcgIrClk);
    (void)DbgConsole_Init(1, DEBUG_UART_BAUD, DEBUG_UART_TYPE);
    (void)debug_printf("DbgConsole_Init returned\n");
    return 0;
}
