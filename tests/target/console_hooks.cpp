/*
 * The console record in the image's zeroed RAM: closed until the first DbgConsole_Init, which opens
 * it, and refused by the second. The C library's write and read reach the console through _write
 * and _read. Expects the input "a\r\n".
 */
#include <unistd.h>

#include "clock/QT21H6/zmt_clock_QT21H6.h"
#include "debug_console_config.h"
#include "zmt_debug_console.h"

#include "../common/raw_uart.h"

int main(void)
{
    uart_route_pins();
    char lost[] = "lost\n";
    const int closed = _write(2, lost, 5);
    CLOCK_SYS_SetLpuartSrc(BOARD_DEBUG_UART_INSTANCE, kClockLpuartSrcMcgIrClk);
    const debug_console_status_t first = DbgConsole_Init(BOARD_DEBUG_UART_INSTANCE, DEBUG_UART_BAUD, DEBUG_UART_TYPE);
    const debug_console_status_t second = DbgConsole_Init(BOARD_DEBUG_UART_INSTANCE, DEBUG_UART_BAUD, DEBUG_UART_TYPE);
    (void)debug_printf("closed: %d\nfirst init: %d\nsecond init: %d\n", closed, first, second);
    (void)write(1, "out\n", 4);
    (void)write(2, "err\n", 4);
    (void)debug_printf("write(0): %d\n", (int)write(0, "in\n", 3));
    char in[3] = {0, 0, 0};
    const int got = (int)read(0, in, sizeof in);
    (void)debug_printf("read: %d [%x %x %x]\n", got, in[0], in[1], in[2]);
    return 0;
}
