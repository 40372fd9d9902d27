/*
 * The calculator's single-precision product in integer arithmetic: bit for bit what the chip's
 * software float multiply returns, without linking it (636 bytes) or the double multiply (1.4 KB).
 */
#ifndef FLOAT_PRODUCT_H
#define FLOAT_PRODUCT_H

#include <stdint.h>
#include <string.h>

#define FLOAT_SIGN 0x80000000u
#define FLOAT_INFINITY 0x7F800000u
#define FLOAT_QUIET 0x00400000u
/* The NaN of an invalid product (infinity times zero), the run-time ABI's default NaN */
#define FLOAT_DEFAULT_NAN 0x7FC00000u

static inline uint32_t float_bits(float v)
{
    uint32_t bits;
    memcpy(&bits, &v, sizeof bits);
    return bits;
}

static inline float float_of_bits(uint32_t bits)
{
    float v;
    memcpy(&v, &bits, sizeof v);
    return v;
}

static inline bool float_bits_nan(uint32_t bits)
{
    return (bits & ~FLOAT_SIGN) > FLOAT_INFINITY;
}

/* A NaN operand comes back quiet with its sign and payload: the first operand's, unless it is quiet
 * and the second one signalling. */
static inline uint32_t float_product_nan(uint32_t x, uint32_t y)
{
    const bool take_y = !float_bits_nan(x) || (float_bits_nan(y) && (x & FLOAT_QUIET) != 0 && (y & FLOAT_QUIET) == 0);
    return (take_y ? y : x) | FLOAT_QUIET;
}

/* The significand of a finite nonzero float as a 24-bit integer with its leading bit at bit 23 (a
 * subnormal's shifted up), and the exponent of its lowest bit. */
static inline uint32_t float_significand(uint32_t bits, int32_t* exponent)
{
    const uint32_t biased = (bits >> 23) & 0xFFu;
    uint32_t m = bits & 0x007FFFFFu;
    if (biased == 0) {
        *exponent = -149;
        while ((m & 0x00800000u) == 0) {
            m <<= 1;
            --*exponent;
        }
        return m;
    }
    *exponent = static_cast<int32_t>(biased) - 150;
    return m | 0x00800000u;
}

/*
 * a * b rounded to single precision as the float multiply rounds it: the exact 48-bit product of
 * the significands, rounded once to nearest, ties to even, into the normal or subnormal range, or
 * to infinity beyond it.
 */
static inline float float_product(float a, float b)
{
    const uint32_t x = float_bits(a);
    const uint32_t y = float_bits(b);
    if (float_bits_nan(x) || float_bits_nan(y)) {
        return float_of_bits(float_product_nan(x, y));
    }
    const uint32_t sign = (x ^ y) & FLOAT_SIGN;
    const bool zero = (x & ~FLOAT_SIGN) == 0 || (y & ~FLOAT_SIGN) == 0;
    if ((x & FLOAT_INFINITY) == FLOAT_INFINITY || (y & FLOAT_INFINITY) == FLOAT_INFINITY) {
        return float_of_bits(zero ? FLOAT_DEFAULT_NAN : sign | FLOAT_INFINITY);
    }
    if (zero) {
        return float_of_bits(sign);
    }
    int32_t ex;
    int32_t ey;
    const uint64_t p = static_cast<uint64_t>(float_significand(x, &ex)) * float_significand(y, &ey);
    /* The product lies in [2^46, 2^48): its top 32 bits in hi, with the leading one at bit 31, and
     * whether anything is set below them; e is the exponent of hi's lowest bit. */
    uint32_t hi = static_cast<uint32_t>(p >> 16);
    bool below = (static_cast<uint32_t>(p) & 0xFFFFu) != 0;
    int32_t e = ex + ey + 16;
    if ((hi >> 31) == 0) {
        hi = (hi << 1) | ((static_cast<uint32_t>(p) >> 15) & 1u);
        below = (static_cast<uint32_t>(p) & 0x7FFFu) != 0;
        --e;
    }
    /* Bits of hi dropped: 8 for 24 significant ones, more below the subnormal unit 2^-149. */
    int32_t shift = -149 - e;
    if (shift < 8) {
        shift = 8;
    }
    uint32_t kept = 0;
    uint32_t rest = shift == 32 ? hi : 0; /* the dropped bits of hi, from its bit 31 down */
    if (shift < 32) {
        kept = hi >> shift;
        rest = hi << (32 - shift);
    }
    if ((rest >> 31) != 0 && ((rest << 1) != 0 || below || (kept & 1u) != 0)) {
        ++kept; /* may reach 2^24, or 2^23 from a subnormal: the next exponent, as encoded below */
    }
    /* kept * 2^(e + shift) with e + shift >= -149: the biased exponent field less one, plus the
     * significand with its leading bit, gives the float's magnitude bits */
    const uint32_t magnitude = (static_cast<uint32_t>(e + shift + 149) << 23) + kept;
    return float_of_bits(sign | (magnitude >= FLOAT_INFINITY ? FLOAT_INFINITY : magnitude));
}

#endif /* FLOAT_PRODUCT_H */
