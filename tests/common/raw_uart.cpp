#include "raw_uart.h"

void uart_route_pins(void)
{
    SIM_BWR_SCGC5_PORTB(SIM, 1);
    PORT_BWR_PCR_MUX(PORTB, 1, 2);
    PORT_BWR_PCR_MUX(PORTB, 2, 2);
}

void uart_putc(char c)
{
    while (LPUART_BRD_STAT_TDRE(LPUART0) == 0) {
    }
    REG_WRITE32(&LPUART0->DATA, static_cast<uint8_t>(c));
}

void uart_puts(const char* text)
{
    while (*text != '\0') {
        uart_putc(*text++);
    }
}

void uart_put_hex(uint32_t value)
{
    for (int shift = 28; shift >= 0; shift -= 4) {
        uart_putc("0123456789ABCDEF"[(value >> shift) & 0xFu]);
    }
}

void uart_put_dec(uint32_t value)
{
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10u);
        value /= 10u;
    } while (value != 0u);
    while (n > 0) {
        uart_putc(digits[--n]);
    }
}
