// Waits for input and sends back what arrives, until 'q'.
#include "support.h"

int main()
{
    uart_init();
    for (char c = uart_getc(); c != 'q'; c = uart_getc()) {
        uart_putc(c);
    }
    return 0;
}
