/*
 * zmt_misc_utilities — the heap hook over the link-time heap, and the assertion reports.
 *
 * The reports use no heap and no stdio: they are formatted by the console's own engine straight
 * into the console, so the C library's stream set-up (and its allocator) never enters the image.
 */
#include "zmt_misc_utilities.h"

#include <errno.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <unistd.h>

#include "QT21H6.h"
#include "clock/QT21H6/zmt_clock_QT21H6.h"
#include "debug_console_config.h"
#include "print_scan.h"
#include "zmt_assert.h"
#include "zmt_debug_console.h"

/* The clock bring-up gives the console (MCGIRCLK, 4 MHz after SystemInit); a report made before
 * bring-up has opened the console opens it the same way. */
#define REPORT_UART_CLOCK kClockLpuartSrcMcgIrClk

/* Standard error, and the status _exit reports when the device stops. */
#define REPORT_HANDLE 2
#define REPORT_EXIT_STATUS 1

extern "C" {

/* Link-time symbols: the heap runs from `end` up to `__HeapLimit`. */
extern char end[];
extern char __HeapLimit[];

caddr_t _sbrk(int incr)
{
    static char* heap_end;
    char* prev_heap_end;

    if (heap_end == NULL) {
        heap_end = end;
    }
    prev_heap_end = heap_end;

    /* Distances in bytes, so that no bound can wrap: the break stays between end and __HeapLimit. */
    const uintptr_t room = (uintptr_t)__HeapLimit - (uintptr_t)prev_heap_end;
    const uintptr_t used = (uintptr_t)prev_heap_end - (uintptr_t)end;
    const bool fits = incr >= 0 ? (uintptr_t)incr <= room : (uintptr_t)0 - (uintptr_t)incr <= used;
    if (!fits) {
        errno = ENOMEM;
        return (caddr_t)-1;
    }
    heap_end = prev_heap_end + incr;
    return prev_heap_end;
}

/* A zero-length write answers whether standard error reaches the console yet. */
static bool report_console_is_open(void)
{
    char none = '\0';
    return _write(REPORT_HANDLE, &none, 0) == 0;
}

/* Opens the console for a report made before bring-up did. The clock bring-up selected is kept;
 * without one, the report takes bring-up's choice. */
static void open_report_console(void)
{
    if (report_console_is_open()) {
        return;
    }
    if (CLOCK_SYS_GetLpuartFreq(BOARD_DEBUG_UART_INSTANCE) == 0u) {
        CLOCK_SYS_SetLpuartSrc(BOARD_DEBUG_UART_INSTANCE, REPORT_UART_CLOCK);
    }
    (void)DbgConsole_InitForReport(DEBUG_UART_BAUD);
}

/* Nothing runs after a report: interrupts masked, the core held in the C library's _exit, which
 * branches to itself on the chip. */
__attribute__((noreturn)) static void stop(void)
{
    __disable_irq();
    _exit(REPORT_EXIT_STATUS);
}

static int report_putc(int c, void* farg)
{
    (void)farg;
    char ch = (char)c;
    (void)_write(REPORT_HANDLE, &ch, 1);
    return 0;
}

static void report(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    /* The formatter only reads the format. */
    (void)_doprint(NULL, report_putc, -1, const_cast<char*>(fmt), ap);
    va_end(ap);
}

void assert_report(const char* file, int line, const char* func, const char* failedExpr)
{
    open_report_console();
    report("assertion \"%s\" failed: file \"%s\", line %d%s%s\n", failedExpr, file, line,
           func != NULL ? ", function: " : "", func != NULL ? func : "");
}

void assert_func(const char* file, int line, const char* func, const char* failedExpr)
{
    open_report_console();
    (void)debug_printf("ASSERT ERROR \" %s \": file \"%s\" Line \"%d\" function name \"%s\" \n", failedExpr, file, line,
                       func);
    stop();
}

/* The hook of the C library's assert and of the platform's argument checks. On the host the test
 * support provides it. */
#if !MULCON_HOST
void __assert_func(const char* file, int line, const char* func, const char* failedExpr)
{
    assert_report(file, line, func, failedExpr);
    stop();
}
#endif

} /* extern "C" */
