// Receives nothing for about five character times, tells what the receiver holds, clears OR and then
// sends back what arrives.
#include "support.h"

int main()
{
    uart_init();
    for (int i = 0; i < 2000; ++i) {
        __asm volatile("");
    }
    const uint32_t rdrf = LPUART_BRD_STAT_RDRF(LPUART0);
    const uint32_t overrun = LPUART_BRD_STAT_OR(LPUART0);
    LPUART_BWR_STAT_OR(LPUART0, 1);
    uart_puts("RDRF=");
    uart_put_dec(rdrf);
    uart_puts(" OR=");
    uart_put_dec(overrun);
    uart_putc('\n');
    for (;;) {
        uart_putc(uart_getc());
    }
}
