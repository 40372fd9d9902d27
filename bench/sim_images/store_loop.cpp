// The store-heavy loop: a checksum over a RAM buffer, one load and one store in every nine
// instructions, 100000 rounds of 256 words. One image for two machines, so both run the same
// instruction stream: the QT21H6 (Cortex-M0+) reports on LPUART0 and ends in sim_exit; a Cortex-M0
// peer (QEMU's micro:bit board) reports and exits through semihosting, with the host nanoseconds
// the loop took. It uses only the RAM both have, 0x20000000 to 0x200005FF (peer_image.ld).
#include "support.h"

namespace {

constexpr uint32_t kRounds = 100000;
constexpr uint32_t kWords = 256;
constexpr uint32_t kCortexM0PlusPart = 0xC60u;

// Semihosting operations and the exit reason of a normal end.
constexpr uint32_t kSysWrite0 = 0x04u;
constexpr uint32_t kSysExit = 0x18u;
constexpr uint32_t kSysElapsed = 0x30u;
constexpr uint32_t kApplicationExit = 0x20026u;

uint32_t s_buffer[kWords];

uint32_t semihost(uint32_t operation, const void* argument)
{
    register uint32_t r0 __asm("r0") = operation;
    register const void* r1 __asm("r1") = argument;
    __asm volatile("bkpt 0xAB" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}

uint64_t elapsedTicks()
{
    uint32_t ticks[2] = {0, 0};
    semihost(kSysElapsed, ticks);
    return static_cast<uint64_t>(ticks[1]) << 32 | ticks[0];
}

bool onQt21h6()
{
    return (REG_READ32(&SCB->CPUID) >> 4 & 0xFFFu) == kCortexM0PlusPart;
}

__attribute__((noinline)) uint32_t checksum()
{
    uint32_t sum = 0;
    for (uint32_t round = 0; round < kRounds; ++round) {
        for (uint32_t i = 0; i < kWords; ++i) {
            sum = (sum << 1 | sum >> 31) ^ s_buffer[i];
            s_buffer[i] = sum + round;
        }
    }
    return sum;
}

void put_hex(char* out, uint32_t value)
{
    for (int shift = 28; shift >= 0; shift -= 4) {
        *out++ = "0123456789ABCDEF"[(value >> shift) & 0xFu];
    }
}

// "SUM ELAPSED_NS\n" on the semihosting console, then a normal exit.
[[noreturn]] void reportToPeer(uint32_t sum, uint64_t nanoseconds)
{
    char line[27];
    put_hex(line, sum);
    line[8] = ' ';
    put_hex(line + 9, static_cast<uint32_t>(nanoseconds >> 32));
    put_hex(line + 17, static_cast<uint32_t>(nanoseconds));
    line[25] = '\n';
    line[26] = '\0';
    semihost(kSysWrite0, line);
    semihost(kSysExit, reinterpret_cast<const void*>(kApplicationExit));
    sim_exit();
}

} // namespace

int main()
{
    for (uint32_t i = 0; i < kWords; ++i) {
        s_buffer[i] = i * 2654435761u;
    }
    if (!onQt21h6()) {
        const uint64_t start = elapsedTicks();
        const uint32_t sum = checksum();
        reportToPeer(sum, elapsedTicks() - start);
    }
    uart_init();
    uart_put_hex(checksum());
    uart_putc('\n');
    return 0;
}
