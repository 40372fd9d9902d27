/*
 * zmt_strtod — the system's conversion of text to double, with the contract of the C function
 * strtod. Correctly rounded (to nearest, ties to even) for input of any length; no heap, no static
 * data, a fixed stack frame.
 *
 * On the chip the module also defines strtod itself, so every caller (the scan parser among them)
 * gets this conversion and the C library's, with its big-number heap work space, is not linked.
 * On the host only zmt_strtod exists, so tests can hold it against the host's own strtod.
 */
#ifndef ZMT_STRTOD_H
#define ZMT_STRTOD_H

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Converts the longest prefix of text that is a floating constant: leading white space is skipped,
 * then an optional sign and one of
 *   - decimal digits with an optional point and an optional exponent e or E (sign, digits);
 *   - 0x or 0X, hexadecimal digits with an optional point and an optional binary exponent p or P
 *     (sign, decimal digits); "0x" without a hexadecimal digit converts the 0 alone;
 *   - inf or infinity, in any case;
 *   - nan, or nan(n-char-sequence) of letters, digits and '_', in any case: a quiet NaN, the
 *     sequence is not used.
 * The sign applies to every form, NaN included. If end is not NULL, *end is set behind the converted
 * text, or to text itself when nothing was converted (the result is then 0); a NULL text converts
 * nothing.
 * Out of range: a result beyond the largest double is a signed infinity (HUGE_VAL) with errno set
 * to ERANGE; a nonzero value that rounds to a subnormal or to zero with a loss of precision gives
 * that subnormal or signed zero with errno set to ERANGE. errno is not changed otherwise.
 */
double zmt_strtod(const char* text, char** end);

#ifdef __cplusplus
}
#endif

#endif /* ZMT_STRTOD_H */
