// Sends back every byte it receives in upper case until 'q', then returns from main.
#include "support.h"

int main()
{
    uart_init();
    for (;;) {
        const char c = uart_getc();
        if (c == 'q') {
            return 0;
        }
        uart_putc(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
}
