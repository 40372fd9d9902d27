#include "report.h"

#include "../../common/raw_uart.h"

namespace {

uint32_t s_passed;
uint32_t s_failed;

void count(const char* name, bool ok)
{
    if (ok) {
        ++s_passed;
        uart_puts("ok ");
        uart_puts(name);
    } else {
        ++s_failed;
        uart_puts("FAIL ");
        uart_puts(name);
    }
}

} // namespace

void report_open(void)
{
    SIM_BWR_SCGC5_LPUART0(SIM, 1);
    SIM_BWR_SOPT2_LPUART0SRC(SIM, 3); // MCGIRCLK
    uart_route_pins();
    LPUART_BWR_BAUD_OSR(LPUART0, 25);
    LPUART_BWR_BAUD_SBR(LPUART0, 8);
    LPUART_BWR_CTRL_TE(LPUART0, 1);
}

void report_check(const char* name, bool ok)
{
    count(name, ok);
    uart_putc('\n');
}

void report_equal(const char* name, uint32_t expected, uint32_t actual)
{
    count(name, expected == actual);
    if (expected != actual) {
        uart_puts(": expected 0x");
        uart_put_hex(expected);
        uart_puts(", got 0x");
        uart_put_hex(actual);
    }
    uart_putc('\n');
}

void report_done(void)
{
    uart_puts("done: ");
    uart_put_dec(s_passed);
    uart_puts(" passed, ");
    uart_put_dec(s_failed);
    uart_puts(" failed\n");
}
