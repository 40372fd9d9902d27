// A busy core on registers alone: 20 million rounds of a xorshift step, no memory access between
// the start and the result.
#include "support.h"

int main()
{
    uart_init();
    uint32_t x = 2463534242u;
    for (uint32_t round = 0; round < 20000000u; ++round) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
    }
    uart_put_hex(x);
    uart_putc('\n');
    return 0;
}
