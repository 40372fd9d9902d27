// Critical sections that meet a pending tick: SysTick every 200 cycles with its interrupt on, and
// 200000 rounds of a stretch under PRIMASK long enough that most rounds end with the tick pending.
#include "support.h"

namespace {
volatile uint32_t s_ticks;
}

extern "C" void SysTick_Handler() noexcept
{
    s_ticks = s_ticks + 1;
}

int main()
{
    uart_init();
    REG_WRITE32(&SysTick->LOAD, 199);
    REG_WRITE32(&SysTick->VAL, 0);
    REG_WRITE32(&SysTick->CTRL, SysTick_CTRL_ENABLE_MASK | SysTick_CTRL_TICKINT_MASK | SysTick_CTRL_CLKSOURCE_MASK);
    uint32_t x = 1;
    for (uint32_t round = 0; round < 200000; ++round) {
        __asm volatile("cpsid i" ::: "memory");
        for (uint32_t i = 0; i < 12; ++i) {
            x = x * 1103515245u + 12345u;
        }
        __asm volatile("cpsie i" ::: "memory");
    }
    REG_WRITE32(&SysTick->CTRL, 0);
    uart_put_hex(x);
    uart_putc(' ');
    uart_put_hex(s_ticks);
    uart_putc('\n');
    return 0;
}
