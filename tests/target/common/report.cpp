#include "report.h"

#include "QT21H6.h"

namespace {

uint32_t s_passed;
uint32_t s_failed;

void put(char c)
{
    while (LPUART_BRD_STAT_TDRE(LPUART0) == 0) {
    }
    REG_WRITE32(&LPUART0->DATA, static_cast<uint8_t>(c));
}

void put_text(const char* text)
{
    while (*text != '\0') {
        put(*text++);
    }
}

void put_hex(uint32_t value)
{
    put_text("0x");
    for (int shift = 28; shift >= 0; shift -= 4) {
        put("0123456789ABCDEF"[(value >> shift) & 0xFu]);
    }
}

void put_decimal(uint32_t value)
{
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10u);
        value /= 10u;
    } while (value != 0u);
    while (n > 0) {
        put(digits[--n]);
    }
}

void count(const char* name, bool ok)
{
    if (ok) {
        ++s_passed;
        put_text("ok ");
        put_text(name);
    } else {
        ++s_failed;
        put_text("FAIL ");
        put_text(name);
    }
}

} // namespace

void report_open(void)
{
    SIM_BWR_SCGC5_LPUART0(SIM, 1);
    SIM_BWR_SOPT2_LPUART0SRC(SIM, 3); // MCGIRCLK
    LPUART_BWR_BAUD_OSR(LPUART0, 25);
    LPUART_BWR_BAUD_SBR(LPUART0, 8);
    LPUART_BWR_CTRL_TE(LPUART0, 1);
}

void report_check(const char* name, bool ok)
{
    count(name, ok);
    put('\n');
}

void report_equal(const char* name, uint32_t expected, uint32_t actual)
{
    count(name, expected == actual);
    if (expected != actual) {
        put_text(": expected ");
        put_hex(expected);
        put_text(", got ");
        put_hex(actual);
    }
    put('\n');
}

void report_done(void)
{
    put_text("done: ");
    put_decimal(s_passed);
    put_text(" passed, ");
    put_decimal(s_failed);
    put_text(" failed\n");
}
