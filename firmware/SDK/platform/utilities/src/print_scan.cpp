/*
 * print_scan — the debug console's formatted-output engine (_doprint) and formatted-input engine
 * (scan_prv). No static data, no heap: the working storage is a few scalars and one 33-character
 * conversion buffer on the caller's stack.
 */
#include "print_scan.h"

#include <stdlib.h>
#include <string.h>

#if PRINTF_FLOAT_ENABLE != 1 || SCANF_FLOAT_ENABLE != 1
#error "the console is built with its floating-point conversions"
#endif

static_assert(sizeof(int) == 4, "the integer conversions fetch and store 32-bit ints");

/* ------------------------------------------------------------------------------------------------
 * Print formatter
 *
 * A numeric conversion fills vstr backwards: vstr[0] is a NUL, the characters follow from index 1
 * on, least significant first, and the printing runs from the highest filled index down to the NUL.
 */

/* One NUL and the 32 digits of the largest 32-bit value in binary. A fixed-point text needs at most
 * the NUL, PRINTF_MAX_PRECISION fraction digits, the point and 10 integer digits. */
#define VSTR_SIZE 33
static_assert(1 + PRINTF_MAX_PRECISION + 1 + 10 <= VSTR_SIZE, "fixed-point text fits vstr");

namespace {

struct print_spec {
    uint32_t flags_used;
    uint32_t field_width;
    uint32_t precision_width;
};

struct print_sink {
    PUTCHAR_FUNC func_ptr;
    void* farg;
    int32_t count;
    int* max_count;
};

} // namespace

static bool is_digit(char ch)
{
    return ch >= '0' && ch <= '9';
}

/* The callback receives the byte as a signed 8-bit value, whatever the signedness of char. */
static void put_char(int32_t c, int32_t* count, PUTCHAR_FUNC func_ptr, void* farg)
{
    func_ptr(static_cast<int8_t>(c), farg);
    ++*count;
}

static void emit(int32_t c, print_sink* sink)
{
    put_char(c, &sink->count, sink->func_ptr, sink->farg);
}

/* The output is never limited, so max_count is carried but not consulted. */
static void fput_pad(int32_t c, int32_t curlen, int32_t field_width, int32_t* count, PUTCHAR_FUNC func_ptr, void* farg,
                     int* /*max_count*/)
{
    for (; curlen < field_width; ++curlen) {
        put_char(c, count, func_ptr, farg);
    }
}

static void put_pad(int32_t c, int32_t curlen, const print_spec* spec, print_sink* sink)
{
    fput_pad(c, curlen, static_cast<int32_t>(spec->field_width), &sink->count, sink->func_ptr, sink->farg,
             sink->max_count);
}

/* Writes the digits of ua from at[0] upward, least significant first, and returns their number. */
static int32_t put_digits(char* at, uint32_t ua, uint32_t radix, bool use_caps)
{
    int32_t n = 0;
    do {
        const uint32_t b = ua / radix;
        const uint32_t c = ua - b * radix;
        at[n++] = static_cast<char>(c <= 9 ? '0' + c : c - 10 + (use_caps ? 'A' : 'a'));
        ua = b;
    } while (ua != 0);
    return n;
}

/* The digits of a signed value are those of its magnitude, taken by unsigned division: the
 * magnitude of -2147483648 fits 32 unsigned bits, and the chip's signed division routine would
 * cost another 468 bytes of flash for the same digits. */
static int32_t put_signed_digits(char* at, int32_t a, uint32_t radix)
{
    const uint32_t magnitude = a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
    return put_digits(at, magnitude, radix, false);
}

static int32_t mknumstr(char* numstr, void* nump, int32_t neg, int32_t radix, bool use_caps)
{
    numstr[0] = '\0';
    if (neg != 0) {
        return put_signed_digits(numstr + 1, *static_cast<int32_t*>(nump), static_cast<uint32_t>(radix));
    }
    return put_digits(numstr + 1, *static_cast<uint32_t*>(nump), static_cast<uint32_t>(radix), use_caps);
}

/* IEEE classes of a double read from its bits. The formatter only ever compares with zero, and
 * these tests give exactly the comparisons' results (a NaN compares false); they spare the chip's
 * double comparison routines. */
struct double_bits {
    uint32_t hi; /* sign, exponent, fraction bits 51:32 */
    uint32_t lo;
};

static double_bits bits_of(double v)
{
    uint64_t raw;
    memcpy(&raw, &v, sizeof raw);
    return double_bits{static_cast<uint32_t>(raw >> 32), static_cast<uint32_t>(raw)};
}

static bool is_nan(double v)
{
    const double_bits b = bits_of(v);
    const uint32_t magnitude = b.hi & 0x7FFFFFFFu;
    return magnitude > 0x7FF00000u || (magnitude == 0x7FF00000u && b.lo != 0);
}

static bool is_zero(double v)
{
    const double_bits b = bits_of(v);
    return ((b.hi & 0x7FFFFFFFu) | b.lo) == 0;
}

/* v < 0.0 */
static bool is_negative(double v)
{
    return (bits_of(v).hi >> 31) != 0 && !is_zero(v) && !is_nan(v);
}

/*
 * The fixed-point steps are double arithmetic, carried out here on integers: every value they
 * produce is the magnitude of a double, held as m * 2^e with m below 2^53, and every step rounds
 * its exact result as IEEE double arithmetic does (to nearest, ties to even). The steps are
 * symmetric in the sign, so they work on the magnitude of the argument. The digits are thus those
 * of the double computation, without the run-time library's double routines (5.6 KB of flash).
 */
struct binary_double {
    uint64_t m;
    int32_t e;
};

static binary_double magnitude_of(double v)
{
    const double_bits b = bits_of(v);
    const uint32_t biased = (b.hi >> 20) & 0x7FFu;
    const uint64_t fraction = (static_cast<uint64_t>(b.hi & 0x000FFFFFu) << 32) | b.lo;
    if (biased == 0) {
        return binary_double{fraction, -1074}; /* subnormal */
    }
    return binary_double{fraction | (uint64_t{1} << 52), static_cast<int32_t>(biased) - 1075};
}

/* Whether any of the n lowest bits of m is set. */
static bool low_bits_set(uint64_t m, uint32_t n)
{
    return n >= 64 ? m != 0 : (m & ((uint64_t{1} << n) - 1u)) != 0;
}

/* m * 2^e rounded to a double, to nearest, ties to even; sticky tells of a nonzero part below bit 0
 * of m, and is only set with an m of more than 53 bits. Results of the fixed-point steps never fall
 * below the normal range unrounded, so 53 significant bits is the precision throughout. */
static binary_double rounded(uint64_t m, int32_t e, bool sticky)
{
    bool half = false;
    while ((m >> 53) != 0) {
        sticky = sticky || half;
        half = (m & 1u) != 0;
        m >>= 1;
        ++e;
    }
    if (half && (sticky || (m & 1u) != 0)) {
        ++m;
        if ((m >> 53) != 0) {
            m >>= 1;
            ++e;
        }
    }
    return binary_double{m, e};
}

/* The integral part of v, for v below 2^64. */
static uint64_t truncated(binary_double v)
{
    if (v.e >= 0) {
        return v.m << v.e;
    }
    return v.e <= -64 ? 0 : v.m >> -v.e;
}

static bool has_fraction(binary_double v)
{
    return v.e < 0 && low_bits_set(v.m, static_cast<uint32_t>(-v.e));
}

static binary_double times(binary_double v, uint32_t radix)
{
    return rounded(v.m * radix, v.e, false);
}

/* v + 0.5, for v below 2^60 */
static binary_double plus_half(binary_double v)
{
    if (v.e > -64) {
        const int32_t e = v.e < -1 ? v.e : -1; /* the exponent of the sum's lowest bit */
        return rounded((v.m << (v.e - e)) + (uint64_t{1} << (-1 - e)), e, false);
    }
    /* v is below 2^-11: at the scale 2^-64, where the half is bit 63, v's lost bits only decide ties */
    const uint32_t shift = static_cast<uint32_t>(-64 - v.e);
    const uint64_t kept = shift >= 64 ? 0 : v.m >> shift;
    return rounded((uint64_t{1} << 63) + kept, -64, low_bits_set(v.m, shift));
}

/* v / radix, for v > 0 and a radix below 2^16: the significand is divided in 16-bit steps, with
 * the 32-bit division the integer conversions use anyway. */
static binary_double divided(binary_double v, uint32_t radix)
{
    while ((v.m >> 63) == 0) {
        v.m <<= 1;
        --v.e;
    }
    uint64_t q = 0;
    uint32_t r = 0;
    for (int32_t shift = 48; shift >= 0; shift -= 16) {
        const uint32_t part = (r << 16) | (static_cast<uint32_t>(v.m >> shift) & 0xFFFFu);
        q = (q << 16) | (part / radix);
        r = part % radix;
    }
    return rounded(q, v.e, r != 0);
}

/*
 * Fixed-point text of the double at nump with precision_width fraction digits (at most
 * PRINTF_MAX_PRECISION), as the double computation gives it: the fraction (modf's) is scaled by
 * successive multiplications by the radix, each rounded, then rounded half away from zero by adding
 * one half, and a rounding that reaches the next unit carries into the integer part; each fraction
 * digit is the scaled value less the double of radix times its truncated quotient by the radix.
 * Returns the index of the last character written. A zero prints as "0" alone, a NaN as "nan".
 */
static inline int32_t mkfloatnumstr(char* numstr, void* nump, int32_t radix, uint32_t precision_width)
{
    const double r = *static_cast<double*>(nump);
    const uint32_t uradix = static_cast<uint32_t>(radix);
    numstr[0] = '\0';
    if (is_nan(r)) {
        numstr[1] = 'n';
        numstr[2] = 'a';
        numstr[3] = 'n';
        return 3;
    }
    if (is_zero(r)) {
        numstr[1] = '0';
        return 1;
    }
    /* modf: the integral part, which only matters up to the 32-bit bound it saturates at, and the
     * fraction, exact as modf's */
    const binary_double magnitude = magnitude_of(r);
    const uint64_t int_bound = uint64_t{1} << 31;
    uint64_t intpart = int_bound;
    binary_double fractpart = {0, 0};
    if (magnitude.e < 0) {
        const uint32_t point_bits = static_cast<uint32_t>(-magnitude.e);
        intpart = point_bits >= 64 ? 0 : magnitude.m >> point_bits;
        fractpart = binary_double{point_bits >= 64 ? magnitude.m : magnitude.m & ((uint64_t{1} << point_bits) - 1u),
                                  magnitude.e};
    }
    uint64_t unit = 1; /* radix to the power precision_width */
    for (uint32_t i = 0; i < precision_width; ++i) {
        fractpart = times(fractpart, uradix);
        unit *= uradix;
    }
    binary_double fa = plus_half(fractpart);
    if (truncated(fa) >= unit) {
        ++intpart;
    }
    for (uint32_t i = 1; i <= precision_width; ++i) {
        const binary_double fb = divided(fa, uradix);
        const uint64_t d = truncated(rounded(truncated(fb) * uradix, 0, false));
        const uint64_t t = truncated(fa);
        /* fa - d is exact (d is 0, or fa and d lie within a factor of two of each other), and its
         * truncation toward zero is the digit's magnitude */
        const uint64_t c = t >= d ? t - d : d - t - (has_fraction(fa) ? 1u : 0u);
        numstr[i] = static_cast<char>('0' + static_cast<uint32_t>(c));
        fa = fb;
    }
    const int32_t point = static_cast<int32_t>(precision_width) + 1;
    numstr[point] = '.';
    if (intpart >= int_bound) {
        intpart = is_negative(r) ? int_bound : int_bound - 1u; /* saturated at INT32_MIN or INT32_MAX */
    }
    return point + put_digits(numstr + point + 1, static_cast<uint32_t>(intpart), uradix, false);
}

static uint32_t flag_of(char ch)
{
    switch (ch) {
    case '-':
        return FLAGS_MINUS;
    case '+':
        return FLAGS_PLUS;
    case ' ':
        return FLAGS_SPACE;
    case '0':
        return FLAGS_ZERO;
    case '#':
        return FLAGS_POUND;
    default:
        return 0;
    }
}

/* Reads flags, width, precision and one length modifier; returns the position of the conversion
 * character, which is the format's NUL when the format ends inside the conversion specification. */
static const char* read_spec(const char* p, print_spec* spec)
{
    spec->flags_used = 0;
    spec->field_width = 0;
    spec->precision_width = 6;
    for (uint32_t flag; (flag = flag_of(*p)) != 0; ++p) {
        spec->flags_used |= flag;
    }
    for (; is_digit(*p); ++p) {
        spec->field_width = spec->field_width * 10u + static_cast<uint32_t>(*p - '0');
    }
    if (*p == '.') {
        spec->precision_width = 0;
        for (++p; is_digit(*p); ++p) {
            spec->precision_width = spec->precision_width * 10u + static_cast<uint32_t>(*p - '0');
            if (spec->precision_width > PRINTF_MAX_PRECISION) {
                spec->precision_width = PRINTF_MAX_PRECISION;
            }
        }
    }
    if (*p == 'h' || *p == 'l') {
        p += p[1] == p[0] ? 2 : 1;
    } else if (*p == 'L') {
        ++p;
    }
    return p;
}

static int32_t sign_char(bool negative, uint32_t flags_used)
{
    if (negative) {
        return '-';
    }
    if ((flags_used & FLAGS_PLUS) != 0) {
        return '+';
    }
    return (flags_used & FLAGS_SPACE) != 0 ? ' ' : 0;
}

/* Emits the lead characters: the sign character schar, or "0" and the prefix letter. */
static void put_lead(int32_t schar, int32_t prefix, print_sink* sink)
{
    if (schar != 0) {
        emit(schar, sink);
    }
    if (prefix != 0) {
        emit('0', sink);
        emit(prefix, sink);
    }
}

/* Lays out one numeric conversion whose nlen characters run from vstrp down to the NUL. */
static void put_number(const char* vstrp, int32_t nlen, int32_t schar, int32_t prefix, const print_spec* spec,
                       print_sink* sink)
{
    const int32_t vlen = nlen + (schar != 0 ? 1 : 0) + (prefix != 0 ? 2 : 0);
    const bool zero = (spec->flags_used & FLAGS_ZERO) != 0;
    const bool minus = (spec->flags_used & FLAGS_MINUS) != 0;
    if (!zero && !minus) {
        put_pad(' ', vlen, spec, sink);
    }
    put_lead(schar, prefix, sink);
    if (zero) {
        put_pad('0', vlen, spec, sink);
    }
    for (; *vstrp != '\0'; --vstrp) {
        emit(*vstrp, sink);
    }
    if (minus && !zero) {
        put_pad(' ', vlen, spec, sink);
    }
}

/* Radix of the unsigned conversions u o b x X p. */
static int32_t radix_of(char conversion)
{
    switch (conversion) {
    case 'u':
        return 10;
    case 'o':
        return 8;
    case 'b':
        return 2;
    default:
        return 16;
    }
}

/* Only x and X carry a prefix, "0x" or "0X", and only under '#'. */
static int32_t prefix_of(char conversion, uint32_t flags_used)
{
    const bool hex = conversion == 'x' || conversion == 'X';
    return hex && (flags_used & FLAGS_POUND) != 0 ? conversion : 0;
}

static void put_string(const char* sval, const print_spec* spec, print_sink* sink)
{
    if (sval == nullptr) {
        return;
    }
    const int32_t vlen = static_cast<int32_t>(strlen(sval));
    const bool minus = (spec->flags_used & FLAGS_MINUS) != 0;
    if (!minus) {
        put_pad(' ', vlen, spec, sink);
    }
    for (; *sval != '\0'; ++sval) {
        emit(*sval, sink);
    }
    if (minus) {
        put_pad(' ', vlen, spec, sink);
    }
}

extern "C" int _doprint(void* farg, PUTCHAR_FUNC func_ptr, int max_count, char* fmt, va_list ap)
{
    print_sink sink = {func_ptr, farg, 0, &max_count};
    char vstr[VSTR_SIZE];
    for (const char* p = fmt; *p != '\0'; ++p) {
        if (*p != '%') {
            emit(*p, &sink);
            continue;
        }
        print_spec spec;
        p = read_spec(p + 1, &spec);
        if (*p == '\0') {
            break; /* the format ends inside the conversion specification: nothing is printed for it */
        }
        switch (*p) {
        case 'd':
        case 'i': {
            int32_t value = va_arg(ap, int);
            const int32_t nlen = mknumstr(vstr, &value, 1, 10, true);
            put_number(vstr + nlen, nlen, sign_char(value < 0, spec.flags_used), 0, &spec, &sink);
            break;
        }
        case 'u':
        case 'o':
        case 'b':
        case 'x':
        case 'X':
        case 'p': {
            /* an address of the chip is 32 bits wide */
            uint32_t value = *p == 'p' ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(va_arg(ap, void*)))
                                       : va_arg(ap, unsigned int);
            /* only x prints lower-case digits */
            const int32_t nlen = mknumstr(vstr, &value, 0, radix_of(*p), *p != 'x');
            put_number(vstr + nlen, nlen, 0, prefix_of(*p, spec.flags_used), &spec, &sink);
            break;
        }
        case 'f':
        case 'F': {
            double value = va_arg(ap, double);
            const int32_t nlen = mkfloatnumstr(vstr, &value, 10, spec.precision_width);
            put_number(vstr + nlen, nlen, sign_char(is_negative(value), spec.flags_used), 0, &spec, &sink);
            break;
        }
        case 'c':
            emit(va_arg(ap, int), &sink);
            break;
        case 's':
            put_string(va_arg(ap, const char*), &spec, &sink);
            break;
        case 'n': {
            int32_t* countp = va_arg(ap, int32_t*);
            if (countp != nullptr) {
                *countp = sink.count;
            }
            break;
        }
        default:
            emit(*p, &sink); /* also %%: the character itself, no argument */
            break;
        }
    }
    return max_count == 0 ? 0 : sink.count;
}

/* ------------------------------------------------------------------------------------------------
 * Scan parser
 */

namespace {

struct scan_directive {
    uint32_t flag;
    uint32_t field_width;
    uint8_t base;
};

} // namespace

/* Space and HT, LF, VT, FF, CR; bytes from 0x80 up never are. */
static bool is_white_space(char ch)
{
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

/* Counted in 32 bits so that no run of white space, however long, counts as none. */
static uint32_t scan_ignore_white_space(const char** s)
{
    uint32_t count = 0;
    while (is_white_space(**s)) {
        ++*s;
        ++count;
    }
    return count;
}

/* Value of a digit of bases up to 16; 16 for any other character, which ends every field. */
static uint8_t digit_value(char ch)
{
    if (is_digit(ch)) {
        return static_cast<uint8_t>(ch - '0');
    }
    if (ch >= 'a' && ch <= 'f') {
        return static_cast<uint8_t>(ch - 'a' + 10);
    }
    if (ch >= 'A' && ch <= 'F') {
        return static_cast<uint8_t>(ch - 'A' + 10);
    }
    return 16;
}

/* Length modifier at *c: hh, h, ll, l or L; advances past it. */
static uint32_t read_length(const char** c)
{
    const char ch = **c;
    ++*c;
    if (ch == 'L') {
        return SCAN_LENGTH_LONG_DOUBLE;
    }
    const bool doubled = **c == ch;
    if (doubled) {
        ++*c;
    }
    if (ch == 'h') {
        return doubled ? SCAN_LENGTH_CHAR : SCAN_LENGTH_SHORT_INT;
    }
    return doubled ? SCAN_LENGTH_LONG_LONG_INT : SCAN_LENGTH_LONG_INT;
}

/* Conversion character ch: sets its destination class and base; false when it names none. */
static bool read_conversion(char ch, scan_directive* d)
{
    switch (ch) {
    case 'd':
        d->flag |= SCAN_TYPE_SIGNED | SCAN_DEST_INT;
        d->base = 10;
        return true;
    case 'u':
        d->flag |= SCAN_DEST_INT;
        d->base = 10;
        return true;
    case 'o':
        d->flag |= SCAN_DEST_INT;
        d->base = 8;
        return true;
    case 'x':
    case 'X':
        d->flag |= SCAN_DEST_INT;
        d->base = 16;
        return true;
    case 'i':
        d->flag |= SCAN_DEST_INT;
        d->base = 0;
        return true;
    case 'a':
    case 'A':
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
        d->flag |= SCAN_DEST_FLOAT;
        return true;
    case 'c':
        d->flag |= SCAN_DEST_CHAR;
        if (d->field_width == 0) {
            d->field_width = 1;
        }
        return true;
    case 's':
        d->flag |= SCAN_DEST_STRING;
        return true;
    default:
        return false;
    }
}

/* Reads the directive behind a '%' up to and including its conversion character. False when it is
 * invalid; a format that ends first leaves the destination class unset. */
static bool read_directive(const char** c, scan_directive* d)
{
    d->flag = 0;
    d->field_width = 0;
    d->base = 0;
    while (**c != '\0' && (d->flag & SCAN_DEST_MASK) == 0) {
        const char ch = **c;
        if (ch == '*') {
            if ((d->flag & SCAN_SUPPRESS) != 0) {
                return false;
            }
            d->flag |= SCAN_SUPPRESS;
            ++*c;
        } else if (is_digit(ch)) {
            if (d->field_width != 0) {
                return false;
            }
            for (; is_digit(**c); ++*c) {
                d->field_width = d->field_width * 10u + static_cast<uint32_t>(**c - '0');
            }
        } else if (ch == 'h' || ch == 'l' || ch == 'L') {
            if ((d->flag & SCAN_LENGTH_MASK) != 0) {
                return false;
            }
            d->flag |= read_length(c);
        } else if (read_conversion(ch, d)) {
            ++*c;
        } else {
            return false;
        }
    }
    return true;
}

/* %c: field_width characters as they are, white space included; buf NULL stores nothing. */
static const char* scan_chars(const char* p, uint32_t field_width, char* buf)
{
    for (; field_width != 0 && *p != '\0'; --field_width, ++p) {
        if (buf != nullptr) {
            *buf++ = *p;
        }
    }
    return p;
}

static const char* scan_string(const char* p, uint32_t field_width, char* buf, uint32_t* nassigned)
{
    scan_ignore_white_space(&p);
    const char* s = p;
    for (; field_width != 0 && *p != '\0' && !is_white_space(*p); --field_width, ++p) {
        if (buf != nullptr) {
            *buf++ = *p;
        }
    }
    if (buf != nullptr && p != s) {
        *buf = '\0';
        ++*nassigned;
    }
    return p;
}

static void store_int(void* dest, uint32_t flag, uint32_t val)
{
    switch (flag & SCAN_LENGTH_MASK) {
    case SCAN_LENGTH_CHAR:
        *static_cast<uint8_t*>(dest) = static_cast<uint8_t>(val);
        break;
    case SCAN_LENGTH_SHORT_INT:
        *static_cast<uint16_t*>(dest) = static_cast<uint16_t>(val);
        break;
    case SCAN_LENGTH_LONG_LONG_INT:
        *static_cast<int64_t*>(dest) = static_cast<int32_t>(val);
        break;
    default:
        *static_cast<uint32_t*>(dest) = val;
        break; /* int, long (32 bits on the chip), L */
    }
}

/*
 * Integer field of at most d->field_width characters, prefix and sign included; the width is never
 * overrun: the 0x prefix needs two characters of it and a sign one. The value wraps modulo 2^32.
 * dest NULL (suppressed) stores nothing.
 */
static const char* scan_int(const char* p, const scan_directive* d, void* dest, uint32_t* nassigned)
{
    scan_ignore_white_space(&p);
    uint32_t width = d->field_width;
    uint32_t base = d->base;
    if ((base == 0 || base == 16) && width >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
        width -= 2;
    } else if (base == 0) {
        base = p[0] == '0' ? 8 : 10;
    }
    bool negative = false;
    if (width != 0 && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
        --width;
    }
    uint32_t val = 0;
    for (; width != 0 && *p != '\0'; --width, ++p) {
        const uint8_t temp = digit_value(*p);
        if (temp >= base) {
            break;
        }
        val = val * base + temp;
    }
    if (dest != nullptr) {
        store_int(dest, d->flag, negative ? 0u - val : val);
        ++*nassigned;
    }
    return p;
}

/* Floating field, converted by strtod with no regard to the width. Out-of-range input is stored as
 * the signed infinity strtod returns for it; a float destination rounds by IEEE rules, so a double
 * beyond the float range becomes a float infinity too. */
static const char* scan_float(const char* p, uint32_t flag, void* dest, uint32_t* nassigned)
{
    scan_ignore_white_space(&p);
    char* s;
    const double value = strtod(p, &s);
    if (dest != nullptr) {
        if ((flag & SCAN_LENGTH_MASK) == SCAN_LENGTH_LONG_DOUBLE) {
            *static_cast<double*>(dest) = value;
        } else {
            *static_cast<float*>(dest) = static_cast<float>(value);
        }
        ++*nassigned;
    }
    return s;
}

extern "C" int scan_prv(const char* line_ptr, char* format, va_list args_ptr)
{
    if (*line_ptr == '\0') {
        return -1;
    }
    const char* c = format;
    const char* p = line_ptr;
    uint32_t nassigned = 0;
    while (*c != '\0' && *p != '\0') {
        if (scan_ignore_white_space(&c) != 0) {
            scan_ignore_white_space(&p);
            continue;
        }
        if (*c == '%' && c[1] != '%') {
            ++c;
            scan_directive d;
            if (!read_directive(&c, &d) || (d.flag & SCAN_DEST_MASK) == 0) {
                break; /* invalid, or the format ended inside the directive */
            }
            if (d.field_width == 0) {
                d.field_width = 99;
            }
            const uint32_t dest_class = d.flag & SCAN_DEST_MASK;
            const bool suppressed = (d.flag & SCAN_SUPPRESS) != 0;
            void* dest = nullptr;
            if (!suppressed) {
                dest = va_arg(args_ptr, void*);
            } else if (dest_class == SCAN_DEST_CHAR || dest_class == SCAN_DEST_STRING) {
                (void)va_arg(args_ptr, void*); /* a suppressed %c or %s still takes its pointer */
            }
            if (dest_class == SCAN_DEST_CHAR) {
                p = scan_chars(p, d.field_width, static_cast<char*>(dest));
            } else if (dest_class == SCAN_DEST_STRING) {
                p = scan_string(p, d.field_width, static_cast<char*>(dest), &nassigned);
            } else if (dest_class == SCAN_DEST_INT) {
                p = scan_int(p, &d, dest, &nassigned);
            } else {
                p = scan_float(p, d.flag, dest, &nassigned);
            }
            continue;
        }
        if (*c == '%') {
            ++c; /* %% matches one '%' of the line */
        }
        if (*p != *c) {
            break;
        }
        ++p;
        ++c;
    }
    return static_cast<int>(nassigned);
}
