/*
 * zmt_misc_utilities — the C library's heap hook and the assertion reports.
 *
 * An assertion report is one line on the console, after which the device stops until reset: all
 * interrupts are masked and the core branches to itself in the C library's _exit. Reports come
 * mostly from bring-up, before the console has been opened; the report then opens it first, on
 * LPUART0 at the console's line settings, so that no report is lost.
 */
#ifndef ZMT_MISC_UTILITIES_H
#define ZMT_MISC_UTILITIES_H

typedef char* caddr_t;

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The heap hook: moves the break, which starts at the link-time symbol `end`, by `incr` bytes and
 * returns the old break. A break beyond `__HeapLimit` or below `end` is refused with (caddr_t)-1 and
 * errno ENOMEM, leaving the break as it was.
 */
caddr_t _sbrk(int incr);

/* The platform's own report, "ASSERT ERROR ..." with the expression, file, line and function; does
 * not return. */
void assert_func(const char* file, int line, const char* func, const char* failedExpr) __attribute__((noreturn));

/*
 * The C library's standard assertion text, "assertion "<expr>" failed: file "<file>", line <line>"
 * with ", function: <func>" when `func` is given, and a newline, written to standard error
 * (_write with handle 2). The chip's __assert_func writes it and stops.
 */
void assert_report(const char* file, int line, const char* func, const char* failedExpr);

#ifdef __cplusplus
}
#endif

#endif /* ZMT_MISC_UTILITIES_H */
