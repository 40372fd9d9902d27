// Exceptions as the core takes them, chosen by the first input byte:
//   r  SysTick every 997 cycles interrupts a register-only checksum loop; the handler clobbers
//      every register the frame saves and the flags
//   p  SysTick stays pending while PRIMASK is set and is taken right after it clears
//   n  NMI pended through ICSR runs although PRIMASK is set
//   s  SVC runs its handler
//   v  SysTick through a RAM vector table that VTOR points at
#include "support.h"

extern "C" {
volatile uint32_t g_ticks;
volatile uint32_t g_nmi;
volatile uint32_t g_svc;
volatile uint32_t g_alt;
uint32_t g_sums[4];

__attribute__((naked)) void SysTick_Handler() noexcept
{
    __asm volatile("ldr r0, =g_ticks\n"
                   "ldr r1, [r0]\n"
                   "adds r1, #1\n"
                   "str r1, [r0]\n"
                   "movs r2, #0xA5\n"
                   "mov r12, r2\n"
                   "movs r3, #0\n"
                   "subs r3, #1\n" // N set, C and Z clear
                   "bx lr\n"
                   ".ltorg\n");
}

void NMI_Handler() noexcept
{
    g_nmi = 1;
}

void SVC_Handler() noexcept
{
    g_svc = 1;
}

void alt_systick()
{
    g_alt = g_alt + 1;
    REG_WRITE32(&SysTick->CTRL, 0);
}

// a += b (carry into c), b ^= a, m += a; `count` rounds; results to g_sums.
__attribute__((naked)) void checksum(uint32_t)
{
    __asm volatile("push {r4, r5, r6, lr}\n"
                   "mov r3, r0\n"
                   "movs r0, #1\n"
                   "movs r1, #3\n"
                   "movs r2, #0\n"
                   "movs r4, #0\n"
                   "mov r12, r4\n"
                   "1:\n"
                   "adds r0, r0, r1\n"
                   "adcs r2, r4\n"
                   "eors r1, r0\n"
                   "mov r5, r12\n"
                   "adds r5, r5, r0\n"
                   "mov r12, r5\n"
                   "subs r3, #1\n"
                   "bne 1b\n"
                   "ldr r6, =g_sums\n"
                   "str r0, [r6, #0]\n"
                   "str r1, [r6, #4]\n"
                   "str r2, [r6, #8]\n"
                   "mov r5, r12\n"
                   "str r5, [r6, #12]\n"
                   "pop {r4, r5, r6, pc}\n"
                   ".ltorg\n");
}

// PRIMASK cleared, then the tick count at once, before any other instruction.
__attribute__((naked)) uint32_t unmask_and_count()
{
    __asm volatile("cpsie i\n"
                   "ldr r1, =g_ticks\n"
                   "ldr r0, [r1]\n"
                   "bx lr\n"
                   ".ltorg\n");
}
}

namespace {

void start_systick(uint32_t period)
{
    REG_WRITE32(&SysTick->LOAD, period - 1);
    REG_WRITE32(&SysTick->VAL, 0);
    REG_WRITE32(&SysTick->CTRL, 7); // core clock, interrupt, enable
}

void stop_systick()
{
    REG_WRITE32(&SysTick->CTRL, 0);
}

void resume_exactly()
{
    start_systick(997);
    checksum(20000);
    stop_systick();
    for (uint32_t sum : g_sums) {
        uart_put_hex(sum);
        uart_putc(' ');
    }
    uart_put_dec(g_ticks);
}

void primask_holds_systick()
{
    __disable_irq();
    start_systick(100);
    for (int i = 0; i < 100; ++i) {
        __asm volatile("");
    }
    const uint32_t pending = (REG_READ32(&SCB->ICSR) >> 26) & 1u;
    const uint32_t masked = g_ticks;
    const uint32_t after = unmask_and_count();
    stop_systick();
    uart_puts("pending=");
    uart_put_dec(pending);
    uart_puts(" masked=");
    uart_put_dec(masked);
    uart_puts(" after=");
    uart_put_dec(after);
}

void nmi_ignores_primask()
{
    __disable_irq();
    REG_WRITE32(&SCB->ICSR, 1u << 31);
    const uint32_t nmi = g_nmi;
    __enable_irq();
    uart_puts("nmi=");
    uart_put_dec(nmi);
}

void svc_runs_handler()
{
    __asm volatile("svc #0");
    uart_puts("svc=");
    uart_put_dec(g_svc);
}

alignas(256) void (*g_ram_vectors[48])();

void ram_vector_table()
{
    const auto* flash = reinterpret_cast<void (*const*)()>(0);
    for (int i = 0; i < 48; ++i) {
        g_ram_vectors[i] = flash[i];
    }
    g_ram_vectors[15] = alt_systick;
    REG_WRITE32(&SCB->VTOR, reinterpret_cast<uint32_t>(g_ram_vectors));
    start_systick(50);
    while (g_alt == 0) {
    }
    uart_puts("alt=");
    uart_put_dec(g_alt);
    uart_puts(" flash=");
    uart_put_dec(g_ticks);
}

} // namespace

int main()
{
    uart_init();
    switch (uart_getc()) {
    case 'r':
        resume_exactly();
        break;
    case 'p':
        primask_holds_systick();
        break;
    case 'n':
        nmi_ignores_primask();
        break;
    case 's':
        svc_runs_handler();
        break;
    case 'v':
        ram_vector_table();
        break;
    default:
        uart_puts("?");
        break;
    }
    uart_putc('\n');
    return 0;
}
