/*
 * zmt_strtod — text to double, correctly rounded, with bounded memory.
 *
 * Hexadecimal input is exact: its first 16 significant digits and a sticky bit for the rest round
 * directly. Decimal input goes in two steps:
 *   1. The first 19 significant digits times the power of ten, by binary exponentiation over a
 *      nine-entry table per sign of 64-bit powers, give a 64-bit approximation whose error is
 *      bounded by a few units of its last place. When no rounding boundary (a point halfway between
 *      two doubles) lies within that bound, the approximation decides.
 *   2. Otherwise the text's digits are compared one at a time with the exact decimal expansion of
 *      that boundary, which two fixed-size big numbers on the stack generate as they go. The
 *      expansion is finite, so the comparison ends after at most a few hundred digits; later digits
 *      only matter as "is any of them nonzero".
 * The same exact comparison tells whether a subnormal result is exact, which decides ERANGE.
 */
#include "zmt_strtod.h"

#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace {

/* ------------------------------------------------------------------------------------------------
 * Doubles
 *
 * A result is assembled as (biased - 1) * 2^52 + significand: for a normal result the significand
 * carries its hidden bit, which adds the missing one to the exponent field; a subnormal result
 * uses biased 1 with a significand below 2^52. A rounding carry out of the significand then steps
 * the exponent by itself, up to infinity.
 */
constexpr uint64_t kSignBit = 0x8000000000000000u;
constexpr uint64_t kInfinityBits = 0x7FF0000000000000u;
constexpr uint64_t kQuietNanBits = 0x7FF8000000000000u;
constexpr uint64_t kHiddenBit = uint64_t{1} << 52;
constexpr ptrdiff_t kMaxBiased = 2046;
constexpr ptrdiff_t kBias = 1075; /* value = significand * 2^(biased - kBias) */

/* Bits of a normalised 64-bit significand below the 53 of a double. */
constexpr ptrdiff_t kExtraBits = 11;

/* Decimal exponents (value in [10^(e-1), 10^e)) beyond which the result is known: from 10^309 on,
 * the value exceeds the largest double by more than half its unit; below 10^-324 it is less than
 * half the smallest subnormal. */
constexpr ptrdiff_t kMaxDecimalExponent = 309;
constexpr ptrdiff_t kMinDecimalExponent = -323;

/* Exponents written in the text saturate here: far beyond any result, and far enough from the
 * ptrdiff_t limit that adding a digit count, or four times one for hexadecimal digits, cannot
 * overflow (a count is bounded by the length of the text). */
constexpr ptrdiff_t kExponentLimit = PTRDIFF_MAX / 16;

double with_sign(uint64_t bits, bool negative)
{
    return std::bit_cast<double>(negative ? bits | kSignBit : bits);
}

/* The double of significand * 2^(biased - kBias), rounded up by one unit if up. A result beyond
 * the largest double is infinity with ERANGE; a subnormal or zero result that is inexact sets ERANGE
 * too. */
double finish(bool negative, uint64_t significand, ptrdiff_t biased, bool up, bool inexact)
{
    uint64_t bits = kInfinityBits;
    if (biased <= kMaxBiased) {
        bits = (static_cast<uint64_t>(biased - 1) << 52) + significand + (up ? 1 : 0);
    }
    if (bits >= kInfinityBits) {
        bits = kInfinityBits;
        errno = ERANGE;
    } else if (bits < kHiddenBit && inexact) {
        errno = ERANGE;
    }
    return with_sign(bits, negative);
}

double overflow(bool negative)
{
    return finish(negative, 0, kMaxBiased + 1, false, true);
}

double zero(bool negative, bool inexact)
{
    return finish(negative, 0, 1, false, inexact);
}

/* a * b in full from 16-bit halves: the core's multiply instruction gives only the low 32 bits,
 * and this is cheaper than the general 64-bit multiply routine. */
uint64_t multiply_wide(uint32_t a, uint32_t b)
{
    const uint32_t al = a & 0xFFFFu, ah = a >> 16, bl = b & 0xFFFFu, bh = b >> 16;
    const uint32_t ll = al * bl, lh = al * bh, hl = ah * bl;
    const uint32_t mid = (ll >> 16) + (lh & 0xFFFFu) + (hl & 0xFFFFu);
    const uint32_t hi = ah * bh + (lh >> 16) + (hl >> 16) + (mid >> 16);
    return (static_cast<uint64_t>(hi) << 32) | ((mid << 16) | (ll & 0xFFFFu));
}

/* Shifts m left until bit 63 is set (m is not zero), lowering the binary exponent to match. */
uint64_t normalise(uint64_t m, ptrdiff_t* exponent)
{
    for (unsigned step = 32; step != 0; step >>= 1) {
        if ((m >> (64 - step)) == 0) {
            m <<= step;
            *exponent -= step;
        }
    }
    return m;
}

/* m >> k with the bits shifted out folded into bit 0 (k >= 1). */
uint64_t shift_right_sticky(uint64_t m, ptrdiff_t k)
{
    if (k >= 64) {
        return m != 0 ? 1 : 0;
    }
    return (m >> k) | ((m & ((uint64_t{1} << k) - 1)) != 0 ? 1 : 0);
}

/* A normalised m * 2^exponent, whose exact value lies within error units of m, split at the last
 * significand bit of the double it rounds to. The bits below it place m between two doubles. */
struct cut_t {
    uint64_t significand; /* the bits kept, before rounding */
    ptrdiff_t biased;     /* as in finish */
    bool above;           /* the bits below lie above half a unit */
    bool near_half;       /* the exact value may lie on either side of half a unit, or on it */
    bool near_unit;       /* the exact value may be the double below or the one above */
};

cut_t cut(uint64_t m, ptrdiff_t exponent, uint64_t error)
{
    /* Bits of m below the result's last significand bit: those below the smallest subnormal's
     * unit, and at least kExtraBits. */
    ptrdiff_t below = -(kBias - 1) - exponent;
    if (below < kExtraBits) {
        below = kExtraBits;
    }
    if (below > 64) {
        /* Into the subnormal range. An exact m stays exact but for its sticky bit; for an
         * approximate one the sticky shift costs one unit of error, and its own cut another. */
        m = shift_right_sticky(m, below - 64);
        error = error != 0 ? (error >> (below - 64)) + 2 : 0;
        exponent += below - 64;
        below = 64;
    }
    const uint64_t low = m & (~uint64_t{0} >> (64 - below));
    const uint64_t half = uint64_t{1} << (below - 1);
    cut_t c{};
    c.significand = (m >> (below - 1)) >> 1;
    c.biased = exponent + below + kBias;
    c.above = low > half;
    c.near_half = (c.above ? low - half : half - low) <= error;
    c.near_unit = low <= error || (c.above && half - (low - half) <= error);
    return c;
}

/* ------------------------------------------------------------------------------------------------
 * Text
 */
bool is_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

/* ASCII letters compared without case: setting bit 5 lower-cases a letter, and no other character
 * becomes a letter by it. Only for comparisons with letters. */
char fold_case(char c)
{
    return static_cast<char>(c | 0x20);
}

/* The value of c as a digit of base 10 or 16, or -1. */
int digit_value(char c, unsigned base)
{
    if (is_digit(c)) {
        return c - '0';
    }
    const char letter = fold_case(c);
    if (base == 16 && letter >= 'a' && letter <= 'f') {
        return letter - 'a' + 10;
    }
    return -1;
}

/* Advances *p over word (lower case) if the text starts with it in any case. */
bool match_word(const char** p, const char* word)
{
    const char* q = *p;
    for (; *word != '\0'; ++word, ++q) {
        if (fold_case(*q) != *word) {
            return false;
        }
    }
    *p = q;
    return true;
}

/* The optional "(n-char-sequence)" behind nan; an unclosed one is not part of the number. */
void skip_nan_payload(const char** p)
{
    const char* q = *p;
    if (*q != '(') {
        return;
    }
    for (++q; is_digit(*q) || (fold_case(*q) >= 'a' && fold_case(*q) <= 'z') || *q == '_'; ++q) {
    }
    if (*q == ')') {
        *p = q + 1;
    }
}

/* The digits of a mantissa, with an optional point. Value: (w + dropped fraction) * base^shift. */
struct digits_t {
    uint64_t w; /* the first `kept` significant digits */
    int kept;
    bool dropped;      /* a nonzero digit after them */
    ptrdiff_t shift;   /* digit positions between w's last digit and the units */
    const char* first; /* the first significant digit */
    const char* end;   /* behind the mantissa */
};

/* Fills *g from the digits at p; true if there is at least one, zeros included. */
bool scan_digits(const char* p, unsigned base, int capacity, digits_t* g)
{
    *g = digits_t{};
    bool point = false;
    bool any = false;
    for (;; ++p) {
        if (*p == '.' && !point) {
            point = true;
            continue;
        }
        const int v = digit_value(*p, base);
        if (v < 0) {
            break;
        }
        any = true;
        if (g->first == nullptr && v == 0) {
            g->shift -= point ? 1 : 0;
            continue;
        }
        if (g->first == nullptr) {
            g->first = p;
        }
        if (g->kept < capacity) {
            g->w = g->w * base + static_cast<unsigned>(v);
            ++g->kept;
            g->shift -= point ? 1 : 0;
        } else {
            g->dropped = g->dropped || v != 0;
            g->shift += point ? 0 : 1;
        }
    }
    g->end = p;
    return any;
}

/* An exponent part, introduced by letter (lower case) and holding at least one decimal digit;
 * *p advances over it only if it is there. Saturates at +-kExponentLimit. */
ptrdiff_t scan_exponent(const char** p, char letter)
{
    const char* q = *p;
    if (fold_case(*q) != letter) {
        return 0;
    }
    ++q;
    const bool negative = *q == '-';
    if (*q == '+' || *q == '-') {
        ++q;
    }
    if (!is_digit(*q)) {
        return 0;
    }
    ptrdiff_t x = 0;
    for (; is_digit(*q); ++q) {
        x = x < kExponentLimit / 10 ? x * 10 + (*q - '0') : kExponentLimit;
    }
    *p = q;
    return negative ? -x : x;
}

/* ------------------------------------------------------------------------------------------------
 * Hexadecimal
 */
constexpr int kHexDigits = 16; /* as many as fill 64 bits */

double convert_hex(const digits_t& g, ptrdiff_t binary_exponent, bool negative)
{
    if (g.w == 0) {
        return zero(negative, false);
    }
    ptrdiff_t exponent = 4 * g.shift + binary_exponent;
    /* The sticky bit lies far below the rounding bit (kExtraBits >= 2), so it only breaks ties. */
    const uint64_t m = normalise(g.w, &exponent) | (g.dropped ? 1 : 0);
    const cut_t c = cut(m, exponent, 0);
    const bool up = c.above || (c.near_half && (c.significand & 1) != 0);
    return finish(negative, c.significand, c.biased, up, !c.near_unit);
}

/* ------------------------------------------------------------------------------------------------
 * Decimal approximation
 *
 * 10^(2^i) and 10^-(2^i) for i = 0..8 as 64-bit significands rounded to nearest, with their binary
 * exponents: value = significand * 2^exponent. The first five positive powers are exact.
 */
constexpr int kDecimalDigits = 19; /* as many as always fit 64 bits */
constexpr int kExactPowers = 5;

constexpr uint64_t kPow10Significand[2][9] = {
    {0xA000000000000000u, 0xC800000000000000u, 0x9C40000000000000u, 0xBEBC200000000000u, 0x8E1BC9BF04000000u,
     0x9DC5ADA82B70B59Eu, 0xC2781F49FFCFA6D5u, 0x93BA47C980E98CE0u, 0xAA7EEBFB9DF9DE8Eu},
    {0xCCCCCCCCCCCCCCCDu, 0xA3D70A3D70A3D70Au, 0xD1B71758E219652Cu, 0xABCC77118461CEFDu, 0xE69594BEC44DE15Bu,
     0xCFB11EAD453994BAu, 0xA87FEA27A539E9A5u, 0xDDD0467C64BCE4A1u, 0xC0314325637A193Au},
};
constexpr int16_t kPow10Exponent[2][9] = {
    {-60, -57, -50, -37, -10, 43, 149, 362, 787},
    {-67, -70, -77, -90, -117, -170, -276, -489, -914},
};
static_assert(kMaxDecimalExponent < 512 && kDecimalDigits - kMinDecimalExponent < 512,
              "nine powers per sign reach every decimal exponent left after the range checks");

/* The high half of the 128-bit product of two normalised significands, normalised again; the
 * exponent grows to match. *dropped tells whether nonzero bits were cut off. */
uint64_t multiply(uint64_t a, uint64_t b, ptrdiff_t* exponent, bool* dropped)
{
    const uint32_t al = static_cast<uint32_t>(a), ah = static_cast<uint32_t>(a >> 32);
    const uint32_t bl = static_cast<uint32_t>(b), bh = static_cast<uint32_t>(b >> 32);
    const uint64_t ll = multiply_wide(al, bl), lh = multiply_wide(al, bh), hl = multiply_wide(ah, bl);
    const uint64_t hh = multiply_wide(ah, bh);
    const uint64_t mid = (ll >> 32) + static_cast<uint32_t>(lh) + static_cast<uint32_t>(hl);
    uint64_t hi = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
    uint64_t lo = (mid << 32) | static_cast<uint32_t>(ll);
    *exponent += 64;
    if ((hi >> 63) == 0) {
        hi = (hi << 1) | (lo >> 63);
        lo <<= 1;
        *exponent -= 1;
    }
    *dropped = lo != 0;
    return hi;
}

/* w * 10^e10 as m * 2^exponent with a bound on |m - exact| (in units of m, whose bit 63 is set),
 * cut for rounding. Each term of the bound is a relative error in units of 2^-64: a rounded table
 * entry 1, a cut product 2, the digits dropped behind 19 at most 10^-18 < 19 units; one more unit
 * covers their interaction. Kept out of line: its 64-bit temporaries need not share the stack with
 * the exact comparison. */
__attribute__((noinline)) cut_t approximate(uint64_t w, bool dropped, ptrdiff_t e10)
{
    ptrdiff_t exponent = 0;
    uint64_t m = normalise(w, &exponent);
    uint64_t error = dropped ? 19 : 0;
    const int sign = e10 < 0 ? 1 : 0;
    for (unsigned i = 0, n = static_cast<unsigned>(e10 < 0 ? -e10 : e10); n != 0; ++i, n >>= 1) {
        if ((n & 1) == 0) {
            continue;
        }
        bool cut_off;
        m = multiply(m, kPow10Significand[sign][i], &exponent, &cut_off);
        exponent += kPow10Exponent[sign][i];
        error += (sign != 0 || i >= kExactPowers ? 1 : 0) + (cut_off ? 2 : 0);
    }
    return cut(m, exponent, error != 0 ? error + 1 : 0);
}

/* ------------------------------------------------------------------------------------------------
 * Exact comparison
 *
 * The text's value D = 0.d1d2d3... * 10^e is compared with P = h * 2^k (a halfway point or a
 * double). With P / 10^e = A / B, where A = h * 5^max(0,-e) * 2^max(0,k-e) and
 * B = 5^max(0,e) * 2^max(0,e-k), the remainder R = A is stepped digit by digit as R = 10 R - d B:
 * R below 0 means D > P, R at or above B means D < P (the digits still to come weigh less than
 * one unit of the last), and R = 0 means the digits so far are P exactly.
 * The largest B met (for points near the smallest normal double, e = -306) is below 2^770, so R
 * and B fit kBigLimbs limbs, and so does 10 R before a step is checked.
 */
constexpr unsigned kBigLimbs = 25;
static_assert(kBigLimbs * 32 >= 770 + 4, "ten times the largest denominator fits");

struct big_t {
    uint32_t limb[kBigLimbs];
    unsigned len; /* limbs from len on are zero */
};

void big_set(big_t* x, uint64_t v)
{
    x->limb[0] = static_cast<uint32_t>(v);
    x->limb[1] = static_cast<uint32_t>(v >> 32);
    x->len = 2;
}

void big_multiply(big_t* x, uint32_t factor)
{
    uint32_t carry = 0;
    for (unsigned i = 0; i < x->len; ++i) {
        const uint64_t t = multiply_wide(x->limb[i], factor) + carry;
        x->limb[i] = static_cast<uint32_t>(t);
        carry = static_cast<uint32_t>(t >> 32);
    }
    if (carry != 0 && x->len < kBigLimbs) {
        x->limb[x->len++] = carry;
    }
}

void big_multiply_pow5(big_t* x, ptrdiff_t n)
{
    constexpr uint32_t kPow5Step = 1220703125u; /* 5^13, the largest power of five in 32 bits */
    for (; n >= 13; n -= 13) {
        big_multiply(x, kPow5Step);
    }
    uint32_t factor = 1;
    for (; n > 0; --n) {
        factor *= 5;
    }
    big_multiply(x, factor);
}

void big_shift_left(big_t* x, ptrdiff_t n)
{
    const unsigned words = static_cast<unsigned>(n) / 32, bits = static_cast<unsigned>(n) % 32;
    unsigned len = x->len + words + 1;
    if (len > kBigLimbs) {
        len = kBigLimbs;
    }
    for (unsigned i = len; i-- > 0;) {
        const uint32_t hi = i >= words ? x->limb[i - words] : 0;
        const uint32_t lo = i > words ? x->limb[i - words - 1] : 0;
        x->limb[i] = bits != 0 ? (hi << bits) | (lo >> (32 - bits)) : hi;
    }
    x->len = len;
}

int big_compare(const big_t& a, const big_t& b)
{
    for (unsigned i = a.len > b.len ? a.len : b.len; i-- > 0;) {
        if (a.limb[i] != b.limb[i]) {
            return a.limb[i] < b.limb[i] ? -1 : 1;
        }
    }
    return 0;
}

/* r = 10 r - digit * b over the low n limbs; -1 if that is negative, else 0 if zero, else 1. */
int big_step(big_t* r, const big_t& b, unsigned digit, unsigned n)
{
    int64_t carry = 0;
    uint32_t any = 0;
    for (unsigned i = 0; i < n; ++i) {
        const int64_t t = static_cast<int64_t>(multiply_wide(r->limb[i], 10)) -
                          static_cast<int64_t>(multiply_wide(b.limb[i], digit)) + carry;
        r->limb[i] = static_cast<uint32_t>(t);
        any |= r->limb[i];
        carry = t >> 32;
    }
    r->len = n;
    return carry < 0 ? -1 : (any != 0 ? 1 : 0);
}

/* The sign of D - h * 2^k, where D = 0.d1d2d3... * 10^e holds the digits of g from the first
 * significant one on. */
int compare_exact(const digits_t& g, ptrdiff_t e, uint64_t h, ptrdiff_t k)
{
    big_t r{}, b{};
    big_set(&r, h);
    big_set(&b, 1);
    big_multiply_pow5(e >= 0 ? &b : &r, e >= 0 ? e : -e);
    if (k >= e) {
        big_shift_left(&r, k - e);
    } else {
        big_shift_left(&b, e - k);
    }
    if (big_compare(r, b) >= 0) {
        return -1; /* P >= 10^e > D */
    }
    const unsigned n = b.len < kBigLimbs ? b.len + 1 : kBigLimbs;
    int state = h != 0 ? 1 : 0; /* the sign of R */
    for (const char* p = g.first; p != g.end; ++p) {
        if (*p == '.') {
            continue;
        }
        const unsigned digit = static_cast<unsigned>(*p - '0');
        if (state == 0) {
            if (digit != 0) {
                return 1;
            }
            continue;
        }
        state = big_step(&r, b, digit, n);
        if (state < 0) {
            return 1;
        }
        if (state > 0 && big_compare(r, b) >= 0) {
            return -1;
        }
    }
    return state == 0 ? 0 : -1;
}

/* ------------------------------------------------------------------------------------------------
 * Decimal
 */
double convert_decimal(const digits_t& g, ptrdiff_t written_exponent, bool negative)
{
    if (g.w == 0) {
        return zero(negative, false);
    }
    const ptrdiff_t e = g.shift + g.kept + written_exponent; /* value in [10^(e-1), 10^e) */
    if (e > kMaxDecimalExponent) {
        return overflow(negative);
    }
    if (e < kMinDecimalExponent) {
        return zero(negative, true);
    }
    const cut_t c = approximate(g.w, g.dropped, e - g.kept);
    bool up = c.above;
    bool inexact = true;
    if (c.near_half) {
        const int s = compare_exact(g, e, 2 * c.significand + 1, c.biased - kBias - 1);
        up = s > 0 || (s == 0 && (c.significand & 1) != 0);
    } else if (c.near_unit && c.biased == 1 && c.significand + (up ? 1 : 0) < kHiddenBit) {
        /* A subnormal result within reach of the exact value: exact or not decides ERANGE. */
        inexact = compare_exact(g, e, c.significand + (up ? 1 : 0), c.biased - kBias) != 0;
    }
    return finish(negative, c.significand, c.biased, up, inexact);
}

} // namespace

extern "C" double zmt_strtod(const char* text, char** end)
{
    const char* p = text != nullptr ? text : ""; /* no text at all converts nothing */
    while (is_space(*p)) {
        ++p;
    }
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') {
        ++p;
    }
    const char* stop = text;
    double result = 0.0;
    digits_t g;
    if (match_word(&p, "inf")) {
        match_word(&p, "inity");
        stop = p;
        result = with_sign(kInfinityBits, negative);
    } else if (match_word(&p, "nan")) {
        skip_nan_payload(&p);
        stop = p;
        result = with_sign(kQuietNanBits, negative);
    } else if (p[0] == '0' && fold_case(p[1]) == 'x' && scan_digits(p + 2, 16, kHexDigits, &g)) {
        stop = g.end;
        result = convert_hex(g, scan_exponent(&stop, 'p'), negative);
    } else if (scan_digits(p, 10, kDecimalDigits, &g)) {
        stop = g.end;
        result = convert_decimal(g, scan_exponent(&stop, 'e'), negative);
    }
    if (end != nullptr) {
        *end = const_cast<char*>(stop);
    }
    return result;
}

#if !MULCON_HOST
/* The C library's name, so that its own conversion is never linked. */
extern "C" double strtod(const char* text, char** end) __attribute__((alias("zmt_strtod")));
#endif
