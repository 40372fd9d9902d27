// Time as the firmware sees it, chosen by the first input byte:
//   f  the time from a DATA write to TC for several frame formats, in SysTick counts of the core
//      clock: "<bits>:<counts>" per format
//   x  40 characters sent while SysTick interrupts every 1000 cycles; then the tick count and VAL
//   t  ten times a character sent and waited for by a poll that also looks at the tick count, with
//      SysTick every 990 to 999 cycles (the tick meets each step of the poll's round): the first
//      tick ends each wait with TC still clear, "tc=<TC of each>"
//   m  critical sections of register code alone, 4 to 27 rounds of a multiply long, that meet the
//      tick (every 61 to 169 cycles) before and after a probe's count of instructions: "x=<x>
//      ticks=<ticks>"
//   h  as m, then a loop with PRIMASK set that never ends (a halt)
#include "support.h"

extern "C" {
volatile uint32_t g_ticks;
void SysTick_Handler() noexcept
{
    g_ticks = g_ticks + 1;
}
}

namespace {

struct Format {
    uint32_t m;    // CTRL.M: 9 data bits
    uint32_t pe;   // CTRL.PE: the parity bit is the last data bit, the frame keeps its length
    uint32_t sbns; // BAUD.SBNS: 2 stop bits
    uint32_t m10;  // BAUD.M10: 10 data bits
    uint32_t bits;
};

constexpr Format kFormats[] = {
    {0, 0, 0, 0, 10}, {0, 1, 0, 0, 10}, {0, 0, 1, 0, 11}, {1, 0, 0, 0, 11}, {1, 1, 1, 0, 12}, {0, 0, 0, 1, 12},
};

uint32_t character_time()
{
    REG_WRITE32(&SysTick->LOAD, 0xFFFFFFu);
    REG_WRITE32(&SysTick->VAL, 0);
    REG_WRITE32(&SysTick->CTRL, 5); // core clock, no interrupt
    while (LPUART_BRD_STAT_TC(LPUART0) == 0) {
    }
    const uint32_t start = REG_READ32(&SysTick->VAL);
    REG_WRITE32(&LPUART0->DATA, 0x55);
    while (LPUART_BRD_STAT_TC(LPUART0) == 0) {
    }
    const uint32_t end = REG_READ32(&SysTick->VAL);
    REG_WRITE32(&SysTick->CTRL, 0);
    return start - end;
}

void frame_times()
{
    uint32_t counts[6];
    for (int i = 0; i < 6; ++i) {
        const Format& f = kFormats[i];
        LPUART_BWR_CTRL_M(LPUART0, f.m);
        LPUART_BWR_CTRL_PE(LPUART0, f.pe);
        LPUART_BWR_BAUD_SBNS(LPUART0, f.sbns);
        LPUART_BWR_BAUD_M10(LPUART0, f.m10);
        counts[i] = character_time();
    }
    LPUART_BWR_CTRL_M(LPUART0, 0);
    LPUART_BWR_CTRL_PE(LPUART0, 0);
    LPUART_BWR_BAUD_SBNS(LPUART0, 0);
    LPUART_BWR_BAUD_M10(LPUART0, 0);
    for (int i = 0; i < 6; ++i) {
        uart_put_dec(kFormats[i].bits);
        uart_putc(':');
        uart_put_dec(counts[i]);
        uart_putc(' ');
    }
}

void ticks_while_sending()
{
    REG_WRITE32(&SysTick->LOAD, 999);
    REG_WRITE32(&SysTick->VAL, 0);
    REG_WRITE32(&SysTick->CTRL, 7);
    for (int i = 0; i < 40; ++i) {
        uart_putc(static_cast<char>('0' + i % 10));
    }
    const uint32_t value = REG_READ32(&SysTick->VAL);
    const uint32_t ticks = g_ticks;
    REG_WRITE32(&SysTick->CTRL, 0);
    uart_puts(" ticks=");
    uart_put_dec(ticks);
    uart_puts(" val=");
    uart_put_dec(value);
}

void wait_for_a_tick_or_the_line()
{
    char tc[10];
    for (uint32_t i = 0; i < 10; ++i) {
        REG_WRITE32(&SysTick->LOAD, 990 + i);
        REG_WRITE32(&SysTick->VAL, 0);
        REG_WRITE32(&SysTick->CTRL, 7);
        const uint32_t start = g_ticks;
        REG_WRITE32(&LPUART0->DATA, 'z');
        while (LPUART_BRD_STAT_TC(LPUART0) == 0 && g_ticks == start) {
        }
        tc[i] = static_cast<char>('0' + LPUART_BRD_STAT_TC(LPUART0));
        REG_WRITE32(&SysTick->CTRL, 0);
        while (LPUART_BRD_STAT_TC(LPUART0) == 0) {
        }
    }
    uart_puts(" tc=");
    for (const char c : tc) {
        uart_putc(c);
    }
}

uint32_t masked_stretches()
{
    uint32_t x = 1;
    for (uint32_t i = 0; i < 10; ++i) {
        REG_WRITE32(&SysTick->LOAD, 60 + 12 * i);
        REG_WRITE32(&SysTick->VAL, 0);
        REG_WRITE32(&SysTick->CTRL, 7);
        for (uint32_t round = 0; round < 200; ++round) {
            __asm volatile("cpsid i" ::: "memory");
            for (uint32_t k = 0; k < 4 + round % 24; ++k) {
                x = x * 1103515245u + 12345u;
            }
            __asm volatile("cpsie i" ::: "memory");
        }
    }
    return x;
}

void report_masked_stretches()
{
    const uint32_t x = masked_stretches();
    REG_WRITE32(&SysTick->CTRL, 0);
    uart_puts("x=");
    uart_put_dec(x);
    uart_puts(" ticks=");
    uart_put_dec(g_ticks);
}

[[noreturn]] void halt_masked()
{
    uart_put_dec(masked_stretches());
    __asm volatile("cpsid i" ::: "memory");
    for (uint32_t k = 0; k < 20; ++k) {
        __asm volatile("" ::: "memory");
    }
    for (;;) {
        __asm volatile("");
    }
}

} // namespace

int main()
{
    uart_init();
    switch (uart_getc()) {
    case 'f':
        frame_times();
        break;
    case 'x':
        ticks_while_sending();
        break;
    case 't':
        wait_for_a_tick_or_the_line();
        break;
    case 'm':
        report_masked_stretches();
        break;
    case 'h':
        halt_masked();
    default:
        uart_puts("?");
        break;
    }
    uart_putc('\n');
    return 0;
}
