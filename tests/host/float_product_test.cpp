// The calculator's integer float product against the float multiply, bit for bit: every pair of
// exponents (zeros, subnormals, infinities and NaNs included) with significands at their edges,
// then seeded random pairs aimed at the rounding, the underflow and the overflow. The host
// multiply is IEEE single precision with round-to-nearest; which NaN a product gives is the host's
// own choice, so here a NaN result need only be a NaN: the target program float_product_cases holds
// the NaNs, with every other special operand, to the chip's own float multiply.
#include <gtest/gtest.h>

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>

#include "float_product.h"

namespace {

float from_bits(uint32_t bits)
{
    return std::bit_cast<float>(bits);
}

// The product's bits, or an empty string when they agree with the multiply's.
std::string mismatch(uint32_t x, uint32_t y)
{
    const float a = from_bits(x);
    const float b = from_bits(y);
    const uint32_t expected = std::bit_cast<uint32_t>(a * b);
    const uint32_t got = std::bit_cast<uint32_t>(float_product(a, b));
    if (std::isnan(a) || std::isnan(b) || std::isnan(a * b) ? std::isnan(from_bits(got)) : got == expected) {
        return {};
    }
    char line[96];
    std::snprintf(line, sizeof line, "0x%08" PRIX32 " * 0x%08" PRIX32 ": 0x%08" PRIX32 " vs 0x%08" PRIX32, x, y, got,
                  expected);
    return line;
}

TEST(FloatProduct, EveryExponentPairWithEdgeSignificands)
{
    // Zero (a power of two), one unit, the halves and the largest, and a few without pattern.
    const uint32_t significands[] = {0,        1,        2,        0x3FFFFF, 0x400000, 0x400001,
                                     0x7FFFFE, 0x7FFFFF, 0x2AAAAB, 0x555555, 0x1E6666, 0x533333};
    int failures = 0;
    uint64_t cases = 0;
    for (uint32_t ex = 0; ex < 256; ++ex) {
        for (uint32_t ey = 0; ey < 256; ++ey) {
            for (uint32_t mx : significands) {
                for (uint32_t my : significands) {
                    const uint32_t sign = ((ex ^ my) & 1u) << 31; // both signs of each pair over the loop
                    const std::string m = mismatch(sign | (ex << 23) | mx, (ey << 23) | my);
                    ++cases;
                    if (!m.empty() && ++failures <= 20) {
                        ADD_FAILURE() << m;
                    }
                }
            }
        }
    }
    EXPECT_EQ(failures, 0) << "of " << cases;
}

TEST(FloatProduct, SeededRandomPairs)
{
    std::mt19937 rng(20261220);
    auto exponent_near = [&rng](int32_t centre, int32_t spread) {
        const int32_t e = centre + std::uniform_int_distribution<int32_t>(-spread, spread)(rng);
        return static_cast<uint32_t>(e < 0 ? 0 : (e > 255 ? 255 : e));
    };
    int failures = 0;
    for (int i = 0; i < 4'000'000 && failures < 20; ++i) {
        uint32_t x = static_cast<uint32_t>(rng());
        uint32_t y = static_cast<uint32_t>(rng());
        switch (i % 4) {
        case 0: // any bits
            break;
        case 1: { // products in the normal range: the rounding
            const uint32_t ex = exponent_near(127, 60);
            x = (x & 0x807FFFFFu) | (ex << 23);
            y = (y & 0x807FFFFFu) | (exponent_near(254 - static_cast<int32_t>(ex), 60) << 23);
            break;
        }
        case 2: { // around the underflow: subnormal results, their rounding and the smallest normal
            const uint32_t ex = exponent_near(64, 64);
            x = (x & 0x807FFFFFu) | (ex << 23);
            y = (y & 0x807FFFFFu) | (exponent_near(127 - static_cast<int32_t>(ex), 26) << 23);
            break;
        }
        default: { // around the overflow
            const uint32_t ex = exponent_near(190, 64);
            x = (x & 0x807FFFFFu) | (ex << 23);
            y = (y & 0x807FFFFFu) | (exponent_near(381 - static_cast<int32_t>(ex), 3) << 23);
            break;
        }
        }
        const std::string m = mismatch(x, y);
        if (!m.empty()) {
            ++failures;
            ADD_FAILURE() << m;
        }
    }
}

} // namespace
