// Talks to the host through semihosting only (no UART, no data in RAM below 0x20000000, so the
// same image also runs on other Cortex-M0 machines with RAM at 0x20000000): writes with each output
// operation, checks the clock and the time, optionally reads a line of input, and ends as g_mode
// says.
#include "support.h"

namespace {

constexpr uint32_t kOpen = 0x01, kClose = 0x02, kWriteC = 0x03, kWrite0 = 0x04, kWrite = 0x05, kRead = 0x06,
                   kReadC = 0x07, kClock = 0x10, kTime = 0x11, kErrno = 0x13, kExit = 0x18, kExitExtended = 0x20;
constexpr uint32_t kApplicationExit = 0x20026;
constexpr uint32_t kRunTimeErrorUnknown = 0x20023;

uint32_t call(uint32_t operation, const void* argument)
{
    register uint32_t r0 __asm("r0") = operation;
    register const void* r1 __asm("r1") = argument;
    __asm volatile("bkpt 0xAB" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}

uint32_t callWith(uint32_t operation, uint32_t value)
{
    return call(operation, reinterpret_cast<const void*>(value));
}

uint32_t length(const char* text)
{
    uint32_t n = 0;
    while (text[n] != '\0') {
        ++n;
    }
    return n;
}

uint32_t open(const char* name, uint32_t mode)
{
    const uint32_t block[3] = {reinterpret_cast<uint32_t>(name), mode, length(name)};
    return call(kOpen, block);
}

uint32_t write(uint32_t handle, const char* text, uint32_t size)
{
    const uint32_t block[3] = {handle, reinterpret_cast<uint32_t>(text), size};
    return call(kWrite, block);
}

void print(uint32_t handle, const char* text)
{
    write(handle, text, length(text));
}

void printNumber(uint32_t handle, uint32_t value)
{
    char digits[12];
    int at = 11;
    digits[at] = '\0';
    do {
        digits[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    print(handle, digits + at);
}

} // namespace

// What the run does, patched into the image by the tests: 'A' an application exit, 'R' a run-time
// error exit, 'E' and a digit an extended exit with that status, 'I' a line of input echoed first.
extern "C" __attribute__((used, section(".rodata.mode"))) const volatile char g_mode[2] = {'A', '0'};

int main()
{
    call(kWrite0, "write0: hello\n");
    call(kWriteC, "c");
    call(kWriteC, "\n");
    const uint32_t out = open(":tt", 4);
    print(out, "write: handle for output ");
    print(out, out == 0xFFFFFFFFu ? "refused\n" : "given\n");
    print(out, "write returns ");
    printNumber(out, write(out, "ok\n", 3));
    print(out, "\n");
    const uint32_t clock = callWith(kClock, 0);
    print(out, clock == 0xFFFFFFFFu ? "clock: failed\n" : "clock: ok\n");
    print(out, callWith(kTime, 0) > 1600000000u ? "time: ok\n" : "time: wrong\n");

    const char mode = g_mode[0];
    if (mode == 'I') {
        // The first character by READC, the rest of the line by READ; a bad handle's errno.
        const uint32_t in = open(":tt", 0);
        char line[4];
        line[0] = static_cast<char>(callWith(kReadC, 0));
        const uint32_t block[3] = {in, reinterpret_cast<uint32_t>(line + 1), 3};
        const uint32_t left = call(kRead, block);
        print(out, "read: '");
        write(out, line, 4 - left);
        print(out, "', ");
        printNumber(out, left);
        print(out, " not read\nbad handle: ");
        printNumber(out, write(99, "x", 1));
        print(out, " not written, errno ");
        printNumber(out, callWith(kErrno, 0));
        print(out, "\nclose: ");
        printNumber(out, callWith(kClose, in));
        print(out, "\n");
    }
    if (mode == 'A') {
        callWith(kExit, kApplicationExit);
    } else if (mode == 'R') {
        callWith(kExit, kRunTimeErrorUnknown);
    } else {
        const uint32_t exit[2] = {kApplicationExit, static_cast<uint32_t>(g_mode[1] - '0')};
        call(kExitExtended, exit);
    }
    call(kWrite0, "still running after the exit\n");
    return 0;
}
