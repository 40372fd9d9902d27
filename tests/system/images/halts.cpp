// Ways for a run to come to an end, chosen by the first input byte:
//   s  waits for TDRE with the transmitter off: nothing can ever set it
//   w  WFI with no exception enabled
//   c  counts in a register forever
//   d  SysTick without a handler wakes the idle loop: DefaultISR in SysTick
//   e  returns from main while SysTick keeps interrupting
//   r  requests a system reset once (a word of free RAM, kept across the reset, tells the boots apart)
#include "support.h"

extern "C" {
volatile uint32_t g_ticks;
}

namespace {

void counting_handler()
{
    g_ticks = g_ticks + 1;
}

alignas(256) void (*g_ram_vectors[48])();

void start_systick(void (*handler)())
{
    if (handler != nullptr) {
        const auto* flash = reinterpret_cast<void (*const*)()>(0);
        for (int i = 0; i < 48; ++i) {
            g_ram_vectors[i] = flash[i];
        }
        g_ram_vectors[15] = handler;
        REG_WRITE32(&SCB->VTOR, reinterpret_cast<uint32_t>(g_ram_vectors));
    }
    REG_WRITE32(&SysTick->LOAD, 4799);
    REG_WRITE32(&SysTick->VAL, 0);
    REG_WRITE32(&SysTick->CTRL, 7);
}

__attribute__((naked)) void count_forever()
{
    __asm volatile("movs r0, #0\n"
                   "1: adds r0, #1\n"
                   "b 1b\n");
}

// Free RAM holds the power-on fill until this writes it.
volatile uint32_t& g_boots = *reinterpret_cast<volatile uint32_t*>(0x20000400u);

void request_reset_once()
{
    if (g_boots == 1u) {
        uart_puts("reset kept RAM\n");
        return;
    }
    g_boots = 1u;
    while (LPUART_BRD_STAT_TC(LPUART0) == 0) {
    }
    REG_WRITE32(&SCB->AIRCR, 0x05FA0004u); // VECTKEY and SYSRESETREQ
    for (;;) {
    }
}

} // namespace

int main()
{
    uart_init();
    const char which = uart_getc();
    uart_puts("go\n");
    switch (which) {
    case 's':
        while (LPUART_BRD_STAT_TC(LPUART0) == 0) {
        }
        LPUART_BWR_CTRL_TE(LPUART0, 0);
        uart_putc('x');
        break;
    case 'w':
        __asm volatile("wfi");
        break;
    case 'c':
        count_forever();
        break;
    case 'd':
        start_systick(nullptr);
        for (;;) {
            __asm volatile("wfi");
        }
    case 'e':
        start_systick(counting_handler);
        break;
    case 'r':
        request_reset_once();
        break;
    default:
        break;
    }
    return 0;
}
