/*
 * print_scan — the debug console's text engines.
 *
 * _doprint expands a printf-style format and hands every output character to a callback, one call
 * per character, as soon as it is known; scan_prv converts the fields of one text line under a
 * scanf-style format and stores them through the caller's pointers. Neither keeps static data or
 * uses the heap; both run entirely in the caller's context.
 */
#ifndef PRINT_SCAN_H
#define PRINT_SCAN_H

#include <stdarg.h>
#include <stdint.h>

/* The fixed-point conversions f and F of _doprint and the floating conversions of scan_prv are
 * always built: this is the only configuration of the console. */
#define PRINTF_FLOAT_ENABLE 1
#define SCANF_FLOAT_ENABLE 1

/* Conversion flags of one _doprint conversion specification. */
#define FLAGS_MINUS 0x01u
#define FLAGS_PLUS 0x02u
#define FLAGS_SPACE 0x04u
#define FLAGS_ZERO 0x08u
#define FLAGS_POUND 0x10u

/* Largest fraction precision of f and F; a larger one prints this many digits. Beyond it the scaled
 * fraction would leave the range of the 64-bit intermediates. */
#define PRINTF_MAX_PRECISION 18u

/* Directive flags of one scan_prv conversion. */
#define SCAN_SUPPRESS 0x2u
#define SCAN_DEST_MASK 0x7cu
#define SCAN_DEST_CHAR 0x4u
#define SCAN_DEST_STRING 0x8u
#define SCAN_DEST_SET 0x10u
#define SCAN_DEST_INT 0x20u
#define SCAN_DEST_FLOAT 0x30u
#define SCAN_LENGTH_MASK 0x1f00u
#define SCAN_LENGTH_CHAR 0x100u
#define SCAN_LENGTH_SHORT_INT 0x200u
#define SCAN_LENGTH_LONG_INT 0x400u
#define SCAN_LENGTH_LONG_LONG_INT 0x800u
#define SCAN_LENGTH_LONG_DOUBLE 0x1000u
#define SCAN_TYPE_SIGNED 0x2000u

#ifdef __cplusplus
extern "C" {
#endif

/* Output callback of _doprint: c is the output byte as a signed 8-bit value widened to int (bytes
 * 0x80 to 0xFF arrive as -128 to -1); farg is _doprint's own farg. The result is ignored. */
typedef int (*PUTCHAR_FUNC)(int c, void* farg);

/*
 * Expands fmt with the arguments in ap, handing each character to func_ptr(c, farg).
 * Conversions: d i (int32_t), u o b x X (uint32_t), p (pointer, as 32-bit hexadecimal), f F (double,
 * fixed-point), c (int), s (char *, NULL prints nothing), n (int32_t *, receives the count so far;
 * a NULL pointer is skipped). Flags - + space 0 #, a decimal width, a precision for f and F (at most
 * PRINTF_MAX_PRECISION), and length modifiers hh h l ll L, which are skipped. Any other conversion
 * character is printed itself and takes no argument; a format that ends inside a conversion specification
 * prints nothing for it. A NaN prints as "nan".
 * Returns the number of characters handed to func_ptr, or 0 when max_count is 0; max_count never
 * limits the output.
 */
int _doprint(void* farg, PUTCHAR_FUNC func_ptr, int max_count, char* fmt, va_list ap);

/*
 * Converts the fields of the NUL-terminated line_ptr under format, storing through the pointers in
 * args_ptr. Conversions d i o u x X (32-bit; hh 8, h 16, l 32, ll 64 bits), a A e E f F g G (float;
 * double under L, converted by strtod), c and s; '*' suppresses the store. Out-of-range floating
 * input is stored as the signed infinity it overflows to, in the destination's precision. A field
 * width is never exceeded: a width too short for the 0x prefix reads the 0 alone, and one used up
 * by the prefix leaves no room for a sign.
 * Returns -1 for an empty line, otherwise the number of values stored (c conversions not counted).
 */
int scan_prv(const char* line_ptr, char* format, va_list args_ptr);

#ifdef __cplusplus
}
#endif

#endif /* PRINT_SCAN_H */
