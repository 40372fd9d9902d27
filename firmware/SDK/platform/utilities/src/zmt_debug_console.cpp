/*
 * zmt_debug_console — the console record, its set-up on LPUART0, and the output and input entries
 * over the installed polled operations.
 */
#include "zmt_debug_console.h"

#include <stdarg.h>
#include <stddef.h>

#include "clock/QT21H6/zmt_clock_QT21H6.h"
#include "print_scan.h"

/* File-local on the chip; visible to the host tests. */
#if MULCON_HOST
#define DEBUG_CONSOLE_LOCAL
#else
#define DEBUG_CONSOLE_LOCAL static
#endif

/* The C library's standard stream handles. */
#define DEBUG_CONSOLE_STDIN 0
#define DEBUG_CONSOLE_STDOUT 1
#define DEBUG_CONSOLE_STDERR 2

extern "C" {

/* Zero-filled at reset, so it reads kDebugConsoleNone until DbgConsole_Init opens the console. */
DEBUG_CONSOLE_LOCAL debug_console_state_t s_debugConsole;

/* A type other than kDebugConsoleNone is stored only together with the operations. */
static bool console_is_open(void)
{
    return s_debugConsole.type != kDebugConsoleNone;
}

static void console_send(const uint8_t* buf, uint32_t count)
{
    s_debugConsole.ops.tx_union.LPUART_Send(static_cast<LPUART_Type*>(s_debugConsole.base), buf, count);
}

/* Overruns are not reported: the lost characters are simply missing from the input. */
static void console_receive(uint8_t* buf, uint32_t count)
{
    (void)s_debugConsole.ops.rx_union.LPUART_Receive(static_cast<LPUART_Type*>(s_debugConsole.base), buf, count);
}

/* The set-up once the LPUART clock is gated on. Nothing in here checks an argument, so an
 * assertion report can open the console through it without coming back to the check that failed. */
static debug_console_status_t open_lpuart(uint32_t uartInstance, uint32_t baudRate, debug_console_device_type_t device)
{
    LPUART_Type* const g_Base[LPUART_INSTANCE_COUNT] = LPUART_BASE_PTRS;
    LPUART_Type* const base = g_Base[uartInstance];
    const uint32_t lpuartSourceClock = CLOCK_SYS_GetLpuartFreq(uartInstance);

    /* A rate out of tolerance leaves the divisor as it was; the console comes up anyway. The
     * transmitter and receiver are still off from reset while the format changes. */
    (void)LPUART_HAL_SetBaudRate(base, lpuartSourceClock, baudRate);
    LPUART_HAL_SetBitCountPerChar(base, kLpuart8BitsPerChar);
    LPUART_HAL_SetParityMode(base, kLpuartParityDisabled);
    LPUART_HAL_SetStopBitCount(base, kLpuartOneStopBit);
    LPUART_HAL_SetTransmitterCmd(base, true);
    LPUART_HAL_SetReceiverCmd(base, true);

    /* The type goes in last: until it does, the console reads as closed, so an assertion during
     * the set-up finds it closed and opens it for its report instead of using missing operations. */
    s_debugConsole.base = base;
    s_debugConsole.ops.tx_union.LPUART_Send = LPUART_HAL_SendDataPolling;
    s_debugConsole.ops.rx_union.LPUART_Receive = LPUART_HAL_ReceiveDataPolling;
    s_debugConsole.type = device;
    return kStatus_DEBUGCONSOLE_Success;
}

debug_console_status_t DbgConsole_Init(uint32_t uartInstance, uint32_t baudRate, debug_console_device_type_t device)
{
    if (console_is_open()) {
        return kStatus_DEBUGCONSOLE_Failed;
    }
    s_debugConsole.instance = (uint8_t)uartInstance;
    if (device != kDebugConsoleLPUART) {
        return kStatus_DEBUGCONSOLE_InvalidDevice;
    }

    /* Asserts that the instance is 0 before any LPUART register is touched, so the table is read
     * for instance 0 only. */
    CLOCK_SYS_EnableLpuartClock(uartInstance);
    return open_lpuart(uartInstance, baudRate, device);
}

debug_console_status_t DbgConsole_InitForReport(uint32_t baudRate)
{
    if (console_is_open()) {
        return kStatus_DEBUGCONSOLE_Failed;
    }
    s_debugConsole.instance = 0u; /* LPUART0, the device's only instance */
    SIM_HAL_EnableClock(SIM, kSimClockGateLpuart0);
    return open_lpuart(0u, baudRate, kDebugConsoleLPUART);
}

/* The formatter's character sink; the formatter passes its own null farg. */
static int debug_putc(int ch, void* stream)
{
    (void)stream;
    const uint8_t c = (uint8_t)ch;
    if (!console_is_open()) {
        return -1;
    }
    console_send(&c, 1u);
    return 0;
}

int debug_putchar(int ch)
{
    if (debug_putc(ch, NULL) != 0) {
        return -1;
    }
    return (uint8_t)ch;
}

int debug_printf(const char* fmt_s, ...)
{
    if (!console_is_open()) {
        return -1;
    }
    va_list ap;
    va_start(ap, fmt_s);
    /* The formatter only reads the format. */
    const int result = _doprint(NULL, debug_putc, -1, const_cast<char*>(fmt_s), ap);
    va_end(ap);
    return result;
}

int debug_getchar(void)
{
    uint8_t c;
    if (!console_is_open()) {
        return -1;
    }
    console_receive(&c, 1u);
    return c;
}

/* One line into temp_buf, NUL-terminated: leading CR and LF skipped, ended by CR or LF (not stored)
 * or by the IO_MAXLINE-th character, with nothing read beyond it. */
static void debug_read_line(char (&temp_buf)[IO_MAXLINE + 1])
{
    uint32_t i = 0u;
    temp_buf[0] = '\0';
    while (i < IO_MAXLINE) {
        const char c = (char)debug_getchar();
        if (c == '\r' || c == '\n') {
            if (i == 0u) {
                continue;
            }
            temp_buf[i] = '\0';
            return;
        }
        temp_buf[i] = c;
        temp_buf[i + 1u] = '\0';
        ++i;
    }
}

int debug_scanf(const char* fmt_ptr, ...)
{
    char temp_buf[IO_MAXLINE + 1];
    if (!console_is_open()) {
        return -1;
    }
    debug_read_line(temp_buf);
    va_list ap;
    va_start(ap, fmt_ptr);
    /* The parser only reads the format. Its count comes back as a signed 8-bit value. */
    const int8_t result = (int8_t)scan_prv(temp_buf, const_cast<char*>(fmt_ptr), ap);
    va_end(ap);
    return result;
}

int _write(int handle, char* buffer, int size)
{
    /* Handles 1 and 2 only: taken unsigned, 0 and every negative handle lie above the range. */
    const uint32_t stream = (uint32_t)handle - (uint32_t)DEBUG_CONSOLE_STDOUT;
    if (buffer == NULL || stream > (uint32_t)(DEBUG_CONSOLE_STDERR - DEBUG_CONSOLE_STDOUT)) {
        return -1;
    }
    /* A negative size would become a count of billions and run the sender past the buffer. */
    if (size < 0 || !console_is_open()) {
        return -1;
    }
    console_send((const uint8_t*)buffer, (uint32_t)size);
    return size;
}

int _read(int handle, char* buffer, int size)
{
    /* As for _write, a negative size would let the receiver store past the buffer. */
    if (handle != DEBUG_CONSOLE_STDIN || buffer == NULL || size < 0 || !console_is_open()) {
        return -1;
    }
    console_receive((uint8_t*)buffer, (uint32_t)size);
    return size;
}

} /* extern "C" */
