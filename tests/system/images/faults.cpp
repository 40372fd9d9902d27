// Faults, chosen by the first input byte; each prints "go" first. HardFault is DefaultISR.
#include "support.h"

namespace {

uint32_t read_at(uint32_t address)
{
    __asm volatile("" : "+r"(address)); // an address the compiler may not reason about
    return *reinterpret_cast<volatile uint32_t*>(address);
}

void write_at(uint32_t address, uint32_t value)
{
    __asm volatile("" : "+r"(address));
    *reinterpret_cast<volatile uint32_t*>(address) = value;
}

__attribute__((naked)) void wide_instruction()
{
    __asm volatile(".short 0xF100, 0x0001\n" // add.w r0, r0, #1: Thumb-2, not ARMv6-M
                   "bx lr\n");
}

__attribute__((naked)) void lose_the_stack()
{
    __asm volatile("ldr r0, =0x30000000\n"
                   "msr msp, r0\n"
                   "ldr r1, [r0]\n"
                   "bx lr\n"
                   ".ltorg\n");
}

__attribute__((noinline)) void byte_read_of_sopt2()
{
    (void)REG_READ8(reinterpret_cast<volatile const uint8_t*>(&SIM->SOPT2));
}

void wait_for_transmission()
{
    while (LPUART_BRD_STAT_TC(LPUART0) == 0) {
    }
}

} // namespace

int main()
{
    uart_init();
    const char which = uart_getc();
    uart_puts("go\n");
    switch (which) {
    case 'g':
        SIM_BWR_SCGC5_LPUART0(SIM, 0);
        return static_cast<int>(REG_READ32(&LPUART0->STAT));
    case 'G': // a field polled before its gate closes
        wait_for_transmission();
        while (LPUART_BRD_STAT_TDRE(LPUART0) == 0) {
        }
        SIM_BWR_SCGC5_LPUART0(SIM, 0);
        return static_cast<int>(LPUART_BRD_STAT_TDRE(LPUART0));
    case 'u':
        return static_cast<int>(read_at(0x30000000u));
    case 'p':
        return static_cast<int>(read_at(0x40000000u));
    case 'w':
        write_at(0x100u, 0);
        return 0;
    case 'a':
        return static_cast<int>(read_at(0x20000001u));
    case 'i':
        wide_instruction();
        return 0;
    case 'b':
        return static_cast<int>(read_at(0x1FFFFDF0u));
    case 'k':
        __asm volatile("bkpt #1");
        return 0;
    case 'v':
        __disable_irq();
        __asm volatile("svc #0");
        return 0;
    case 'l':
        lose_the_stack();
        return 0;
    case 'f':
        reinterpret_cast<void (*)()>(0x30000001u)();
        return 0;
    case 'e': // a guest error (a byte read of a word register), twice at one PC; the run goes on
        byte_read_of_sopt2();
        byte_read_of_sopt2();
        uart_puts("ok\n");
        return 0;
    case 'n': // what is sent while PTB1 is not LPUART0's leaves no pin
        wait_for_transmission();
        PORT_BWR_PCR_MUX(PORTB, 1, 0);
        uart_puts("lost\n");
        wait_for_transmission();
        PORT_BWR_PCR_MUX(PORTB, 1, 2);
        uart_puts("ok\n");
        return 0;
    case 'd':
        REG_WRITE32(&NVIC->ISER[0], 1u << LPUART0_IRQn);
        REG_WRITE32(&NVIC->ISPR[0], 1u << LPUART0_IRQn);
        return 0;
    default:
        return 0;
    }
}
