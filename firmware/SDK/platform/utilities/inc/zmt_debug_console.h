/*
 * zmt_debug_console — the debug console: formatted output and line input on one serial device,
 * polled in the caller's context, and the C library's low-level write and read hooks on the same
 * line. LPUART0 is the only supported device.
 *
 * Until DbgConsole_Init has opened the console, every output and input entry returns -1 at once
 * and touches no register. Once opened, the console stays open until reset.
 */
#ifndef ZMT_DEBUG_CONSOLE_H
#define ZMT_DEBUG_CONSOLE_H

#include <stdint.h>

#include "QT21H6.h"
#include "lpuart/zmt_lpuart_hal.h"

/* Most characters of one debug_scanf input line. */
#define IO_MAXLINE 20

#define PRINTF debug_printf
#define SCANF debug_scanf
#define GETCHAR debug_getchar
#define PUTCHAR debug_putchar

typedef enum : uint8_t {
    kDebugConsoleNone = 0u,
    kDebugConsoleLPSCI = 15u,
    kDebugConsoleUART = 16u,
    kDebugConsoleLPUART = 17u,
    kDebugConsoleUSBCDC = 18u
} debug_console_device_type_t;

typedef enum : uint8_t {
    kStatus_DEBUGCONSOLE_Success = 0u,
    kStatus_DEBUGCONSOLE_InvalidDevice = 1u,
    kStatus_DEBUGCONSOLE_AllocateMemoryFailed = 2u,
    kStatus_DEBUGCONSOLE_Failed = 3u
} debug_console_status_t;

/* The send and receive operations of the console device, each under its own device's signature;
 * the record's type says which member is the installed one. */
typedef struct DebugConsoleOperationFunctions {
    union {
        void (*Send)(void* base, const uint8_t* buf, uint32_t count);
        void (*LPUART_Send)(LPUART_Type* base, const uint8_t* buf, uint32_t count);
    } tx_union;
    union {
        void (*Receive)(void* base, uint8_t* buf, uint32_t count);
        lpuart_status_t (*LPUART_Receive)(LPUART_Type* base, uint8_t* buf, uint32_t count);
    } rx_union;
} debug_console_ops_t;

/* `type` is kDebugConsoleNone until the console is open: it is written last, once `base` and `ops`
 * are in place, so a record with any other type always has its operations installed. */
typedef struct DebugConsoleState {
    debug_console_device_type_t type;
    uint8_t instance;
    void* base;
    debug_console_ops_t ops;
} debug_console_state_t;

static_assert(sizeof(debug_console_device_type_t) == 1, "the record's type is one byte");

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Opens the console on `device` instance `uartInstance` at `baudRate`, 8 data bits, no parity, one
 * stop bit. kStatus_DEBUGCONSOLE_Failed when it is already open (nothing changes);
 * kStatus_DEBUGCONSOLE_InvalidDevice for any device but kDebugConsoleLPUART (no register is touched
 * and the console stays closed, so a later call may open it). An instance other than 0 ends in the
 * LPUART clock gate's assertion report. A baud rate the LPUART cannot make within its tolerance is
 * not detected: the divisor stays as it was.
 */
debug_console_status_t DbgConsole_Init(uint32_t uartInstance, uint32_t baudRate, debug_console_device_type_t device);

/*
 * Opens the console on LPUART0 for an assertion report made before bring-up opened it: the clock
 * gate is set directly rather than through the clock services' instance check, so the report's own
 * path reaches no assertion (and the stack bound has no recursion through the report). The
 * results are those of DbgConsole_Init.
 */
debug_console_status_t DbgConsole_InitForReport(uint32_t baudRate);

/* Formatted output, one transmitter wait per character; the formatter's character count. */
int debug_printf(const char* fmt_s, ...);

/*
 * Reads one line and parses it against fmt_ptr. End-of-line characters (CR, LF) before the first
 * other character are skipped; the line ends at the next CR or LF, or after IO_MAXLINE characters,
 * whatever comes first (the rest stays for the next read). Every other byte, NUL and backspace too,
 * belongs to the line. The parser's result comes back narrowed to a signed 8-bit value.
 */
int debug_scanf(const char* fmt_ptr, ...);

/* Waits for one character and returns it, 0 to 255. */
int debug_getchar(void);

/* Sends the low 8 bits of `ch` and returns them, 0 to 255, as the C library's putchar does. */
int debug_putchar(int ch);

/*
 * The C library's low-level output and input. _write takes handle 1 or 2 and sends `size` bytes;
 * _read takes handle 0 and waits for exactly `size` bytes, with no end-of-line handling. Both
 * return `size`, or -1 (nothing sent or stored) for a null buffer, another handle, a negative size
 * or a closed console.
 */
int _write(int handle, char* buffer, int size);
int _read(int handle, char* buffer, int size);

#if MULCON_HOST
/* The console record, for host tests only: on the chip it is file-local. */
extern debug_console_state_t s_debugConsole;
#endif

#ifdef __cplusplus
}
#endif

#endif /* ZMT_DEBUG_CONSOLE_H */
