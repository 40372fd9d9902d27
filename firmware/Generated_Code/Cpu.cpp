/* Cpu — the components: the LPUART0 clock source, then the console on it. */
#include "Cpu.h"

#include "clock/QT21H6/zmt_clock_QT21H6.h"
#include "debug_console_config.h"

extern "C" {

void Components_Init(void)
{
    /* MCGIRCLK, 4 MHz after SystemInit. */
    CLOCK_SYS_SetLpuartSrc(BOARD_DEBUG_UART_INSTANCE, kClockLpuartSrcMcgIrClk);
    (void)DbgConsole_Init(BOARD_DEBUG_UART_INSTANCE, DEBUG_UART_BAUD, DEBUG_UART_TYPE);
}

} /* extern "C" */
