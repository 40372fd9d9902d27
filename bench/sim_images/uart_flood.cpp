// A core bound by the line: 100 lines of 40 characters, each character waiting for TDRE.
#include "support.h"

int main()
{
    uart_init();
    for (uint32_t line = 0; line < 100; ++line) {
        uart_puts("0123456789abcdefghijklmnopqrstuvwxyzABC\n");
    }
    return 0;
}
