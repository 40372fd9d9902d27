// The image fuzz harness's oracles, one command byte each: announces itself as the calculator does
// and waits at its first prompt; after each command it waits again.
//   p  nothing (passes)            f  a bus fault (HardFault is DefaultISR)
//   h  a loop that never waits     v  a write to the RAM vector table
//   s  a stack deep into the RAM behind .bss
//   e  a guest error (a byte read of SIM_SOPT2)
//   x  output the dialogue does not have
//   q  returns from main (the core loops in sim_exit)
#include "support.h"

extern "C" uint32_t __VECTOR_RAM[];

namespace {

__attribute__((noinline)) void deep_stack()
{
    uint8_t frame[1000];
    frame[0] = 1; // the lowest byte, inside the reservation
    __asm volatile("" : : "r"(frame) : "memory");
}

void command(char c)
{
    switch (c) {
    case 'f':
        (void)*reinterpret_cast<volatile uint32_t*>(0x30000000u);
        break;
    case 'h':
        for (uint32_t i = 0;; ++i) {
            __asm volatile("" : "+r"(i));
        }
    case 'v':
        reinterpret_cast<volatile uint32_t*>(__VECTOR_RAM)[3] = 0;
        break;
    case 's':
        deep_stack();
        break;
    case 'e':
        (void)REG_READ8(reinterpret_cast<volatile const uint8_t*>(&SIM->SOPT2));
        break;
    case 'x':
        uart_putc('x');
        break;
    default:
        break;
    }
}

} // namespace

int main()
{
    uart_init();
    uart_puts("\nBaud set to 19200, 8-bit, 1-stop, no parity\n\na * b = c\n\nPlease enter a:    ");
    for (;;) {
        const char c = uart_getc();
        if (c == 'q') {
            return 0;
        }
        command(c);
    }
}
