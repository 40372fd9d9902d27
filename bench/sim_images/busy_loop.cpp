// A busy core: a checksum over a RAM buffer, 2000 rounds of 256 words, with no peripheral access
// between the start and the result.
#include "support.h"

namespace {
uint32_t s_buffer[256];
}

int main()
{
    uart_init();
    for (uint32_t i = 0; i < 256; ++i) {
        s_buffer[i] = i * 2654435761u;
    }
    uint32_t sum = 0;
    for (uint32_t round = 0; round < 2000; ++round) {
        for (uint32_t i = 0; i < 256; ++i) {
            sum = (sum << 1 | sum >> 31) ^ s_buffer[i];
            s_buffer[i] = sum + round;
        }
    }
    uart_put_hex(sum);
    uart_putc('\n');
    return 0;
}
