// The formatter's %f, computed in integer arithmetic, against the double computation it stands for
// (fixed_point_reference.h): the special classes at every precision, then seeded random doubles
// drawn where the double steps round, truncate or carry. A failure names the double's bits and the
// precision.
//
// The random run is fixed by FIXED_POINT_DIFF_SEED (default 1) and FIXED_POINT_DIFF_CASES (default
// 10^7). FIXED_POINT_ALL_FLOATS=1 adds the long run: every one of the 2^32 float bit patterns,
// promoted to double, printed with %f; it prints its count of mismatches and its time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fixed_point_reference.h"
#include "print_scan.h"

namespace {

constexpr uint64_t kDefaultCases = 10'000'000;
constexpr uint32_t kPrecisions = PRINTF_MAX_PRECISION + 3; // 0 to 20: the bound and beyond

uint64_t env_or(const char* name, uint64_t fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0) : fallback;
}

struct text_sink {
    char text[64];
    size_t len;
};

int collect(int c, void* farg)
{
    auto* sink = static_cast<text_sink*>(farg);
    if (sink->len < sizeof sink->text) {
        sink->text[sink->len] = static_cast<char>(c);
    }
    ++sink->len;
    return 0;
}

int print_to(text_sink* sink, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const int n = _doprint(sink, collect, -1, const_cast<char*>(fmt), ap);
    va_end(ap);
    return n;
}

// "%.0f" to "%.20f"; 6 is also the plain "%f".
const std::vector<std::string>& formats()
{
    static const std::vector<std::string> list = [] {
        std::vector<std::string> f;
        for (uint32_t p = 0; p < kPrecisions; ++p) {
            f.push_back("%." + std::to_string(p) + "f");
        }
        return f;
    }();
    return list;
}

std::string ours(double r, uint32_t precision)
{
    text_sink sink{};
    print_to(&sink, precision == 6 ? "%f" : formats()[precision].c_str(), r);
    return std::string(sink.text, std::min(sink.len, sizeof sink.text));
}

// Empty when both agree; otherwise a line naming the case.
std::string mismatch(double r, uint32_t precision)
{
    const std::string mine = ours(r, precision);
    const std::string reference = fixed_point_reference::text(r, precision);
    if (mine == reference) {
        return {};
    }
    char line[160];
    std::snprintf(line, sizeof line, "%.17g (0x%016" PRIx64 ") at precision %u: ", r, std::bit_cast<uint64_t>(r),
                  precision);
    return line + mine + " vs " + reference;
}

double from_bits(uint64_t bits)
{
    return std::bit_cast<double>(bits);
}

// Every class the formatter can be given, each with both signs.
std::vector<double> special_values()
{
    const double denorm = std::numeric_limits<double>::denorm_min();
    std::vector<double> v = {
        0.0,
        1e-320, // subnormal with a zero high word
        denorm,
        denorm * 3,
        from_bits(0x00000000FFFFFFFFu), // the largest subnormal of a zero high word
        from_bits(0x0000000100000000u), // the smallest with a nonzero one
        DBL_MIN - denorm,
        DBL_MIN,
        1e-300,
        1e-19,
        5e-19,
        1e-18,
        0.5e-18,
        std::ldexp(1.0, -54),
        std::ldexp(1.0, -53),
        std::nextafter(0.5, 0.0),
        0.5,
        std::nextafter(0.5, 1.0),
        std::nextafter(1.0, 0.0),
        1.0,
        0.4705,
        0.9999995,
        9.9999996,
        2147483647.0,
        2147483647.5,
        std::nextafter(2147483648.0, 0.0),
        2147483648.0,
        4294967296.5,
        std::ldexp(1.0, 52) - 0.5,
        std::ldexp(1.0, 52),
        std::ldexp(1.0, 53),
        std::ldexp(1.0, 63),
        std::ldexp(1.0, 64),
        1e18,
        1e300,
        DBL_MAX,
        HUGE_VAL,
        std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::signaling_NaN(),
        from_bits(0x7FF0000000000001u), // NaNs whose payload is in the low word only
        from_bits(0x7FFFFFFFFFFFFFFFu),
    };
    const size_t n = v.size();
    for (size_t i = 0; i < n; ++i) {
        v.push_back(-v[i]);
    }
    return v;
}

TEST(FixedPointDiff, SpecialClassesAtEveryPrecision)
{
    int failures = 0;
    for (double r : special_values()) {
        for (uint32_t p = 0; p < kPrecisions; ++p) {
            const std::string m = mismatch(r, p);
            if (!m.empty() && ++failures <= 20) {
                ADD_FAILURE() << m;
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

// The zero test reads both words: a subnormal whose high word is zero is no zero.
TEST(FixedPointDiff, SubnormalsOfAZeroHighWordPrintWithTheirSign)
{
    EXPECT_EQ(ours(1e-320, 6), "0.000000");
    EXPECT_EQ(ours(-1e-320, 6), "-0.000000");
    EXPECT_EQ(ours(from_bits(0x8000000000000001u), 0), "-0.");
}

using rng_t = std::mt19937_64;

uint64_t pick(rng_t& rng, uint64_t lo, uint64_t hi)
{
    return std::uniform_int_distribution<uint64_t>(lo, hi)(rng);
}

double with_random_sign(rng_t& rng, double v)
{
    return (rng() & 1u) != 0 ? -v : v;
}

// A few units in the last place either side of v.
double near(rng_t& rng, double v)
{
    const int64_t steps = static_cast<int64_t>(pick(rng, 0, 8)) - 4;
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    return from_bits(bits + static_cast<uint64_t>(steps));
}

const double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9, 1e10,
                               1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20};

// Kinds of random doubles, each aimed at one kind of step.
constexpr const char* kKinds[] = {"any bits",        "exponent -70..64",      "halfway of the last digit",
                                  "next to a carry", "near 2^31, 2^52, 2^53", "tiny and subnormal",
                                  "short decimal",   "float promoted"};

double generate(rng_t& rng, size_t kind, uint32_t precision)
{
    const uint32_t p = std::min<uint32_t>(precision, PRINTF_MAX_PRECISION);
    switch (kind) {
    case 0: // anything, NaNs and infinities included
        return from_bits(rng());
    case 1: { // the integer part in range or a little beyond, fractions of every length
        const int exponent = static_cast<int>(pick(rng, 0, 134)) - 70;
        return with_random_sign(rng, std::ldexp(1.0 + static_cast<double>(rng() >> 12) * 0x1p-52, exponent));
    }
    case 2: { // (k + 1/2) / 10^p on top of an integer part: the rounding's tie, and its neighbours
        const double k = static_cast<double>(pick(rng, 0, static_cast<uint64_t>(kPowersOfTen[p]) - 1));
        const double integer = static_cast<double>(pick(rng, 0, 3) == 0 ? rng() >> 33 : pick(rng, 0, 99));
        return with_random_sign(rng, near(rng, integer + (k + 0.5) / kPowersOfTen[p]));
    }
    case 3: { // just below the next unit: the rounding carries into the integer part, or just not
        const double integer = static_cast<double>(pick(rng, 0, 3) == 0 ? rng() >> 33 : pick(rng, 0, 99));
        const double below = 0.5 / kPowersOfTen[p] * static_cast<double>(pick(rng, 1, 3)) / 2.0;
        return with_random_sign(rng, near(rng, integer + 1.0 - below));
    }
    case 4: { // the 32-bit saturation and the end of fractions
        static const double kEdges[] = {2147483647.0, 2147483648.0, 0x1p52, 0x1p53, 0x1p63};
        const double edge = kEdges[pick(rng, 0, std::size(kEdges) - 1)];
        const double offset = static_cast<double>(static_cast<int64_t>(pick(rng, 0, 64)) - 32) / 16.0;
        return with_random_sign(rng, near(rng, edge + offset));
    }
    case 5: { // below 2^-40: the half added to a tiny fraction, down to the subnormals
        const uint64_t biased = pick(rng, 0, 3) == 0 ? pick(rng, 0, 1) : pick(rng, 0, 1023 - 40);
        return with_random_sign(rng, from_bits((biased << 52) | (rng() >> 12)));
    }
    case 6: { // what a user types: k / 10^j
        const double k = static_cast<double>(rng() >> pick(rng, 11, 63));
        return with_random_sign(rng, k / kPowersOfTen[pick(rng, 0, 20)]);
    }
    default: // what the calculator prints
        return static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(rng())));
    }
}

TEST(FixedPointDiff, SeededRandomDoublesAgree)
{
    const uint64_t seed = env_or("FIXED_POINT_DIFF_SEED", 1);
    const uint64_t cases = env_or("FIXED_POINT_DIFF_CASES", kDefaultCases);
    rng_t rng(seed);
    uint64_t per_kind[std::size(kKinds)] = {};
    int failures = 0;
    for (uint64_t i = 0; i < cases && failures < 20; ++i) {
        const size_t kind = pick(rng, 0, std::size(kKinds) - 1);
        // Precision 6 (the calculator's) a quarter of the time, otherwise any.
        const uint32_t precision = pick(rng, 0, 3) == 0 ? 6 : static_cast<uint32_t>(pick(rng, 0, kPrecisions - 1));
        const double r = generate(rng, kind, precision);
        ++per_kind[kind];
        const std::string m = mismatch(r, precision);
        if (!m.empty()) {
            ++failures;
            ADD_FAILURE() << "case " << i << " (" << kKinds[kind] << "): " << m;
        }
    }
    std::printf("seed %" PRIu64 ":", seed);
    for (size_t k = 0; k < std::size(kKinds); ++k) {
        std::printf(" %s %" PRIu64 ";", kKinds[k], per_kind[k]);
    }
    std::printf("\n");
}

TEST(FixedPointDiff, EveryFloatPromotedToDouble)
{
    if (env_or("FIXED_POINT_ALL_FLOATS", 0) == 0) {
        GTEST_SKIP() << "the long run: FIXED_POINT_ALL_FLOATS=1";
    }
    const unsigned threads = std::max(1u, static_cast<unsigned>(env_or("FIXED_POINT_THREADS", 3)));
    std::atomic<uint64_t> mismatches{0};
    std::atomic<uint32_t> next_block{0};
    constexpr uint32_t kBlocks = 1u << 12; // of 2^20 patterns each
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (uint32_t block; (block = next_block++) < kBlocks;) {
                for (uint32_t low = 0; low < (1u << 20); ++low) {
                    const uint32_t bits = (block << 20) | low;
                    const std::string m = mismatch(static_cast<double>(std::bit_cast<float>(bits)), 6);
                    if (!m.empty() && mismatches++ < 10) {
                        std::printf("mismatch: %s\n", m.c_str());
                    }
                }
            }
        });
    }
    for (std::thread& t : pool) {
        t.join();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("all 2^32 floats promoted to double, %%f: %" PRIu64 " mismatches, %.0f s on %u threads\n",
                mismatches.load(), seconds, threads);
    EXPECT_EQ(mismatches.load(), 0u);
}

} // namespace
