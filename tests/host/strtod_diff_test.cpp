// zmt_strtod against the host C library's strtod over generated text: decimal renderings of random
// doubles, long digit strings with exponents across +-400, exact halfway points between doubles and
// their nearest neighbours, the same around the subnormal range, exact expansions of doubles,
// hexadecimal forms and syntax noise, each with white space before and junk after it at random.
// Every case compares the double bit for bit (NaNs by sign: the payload is the host's own), the
// end pointer and errno, against the host's strtod corrected where reference() says.
//
// The run is fixed by STRTOD_DIFF_SEED (default 1) and STRTOD_DIFF_CASES (default kDefaultCases);
// a long run is the same test with a larger count. It prints how many cases of each kind ran.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "zmt_strtod.h"

namespace {

constexpr uint64_t kDefaultCases = 400000;
constexpr int kUntouched = 12345;

using rng_t = std::mt19937_64;

uint64_t env_or(const char* name, uint64_t fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0) : fallback;
}

uint64_t pick(rng_t& rng, uint64_t lo, uint64_t hi)
{
    return std::uniform_int_distribution<uint64_t>(lo, hi)(rng);
}

bool chance(rng_t& rng, int percent)
{
    return pick(rng, 0, 99) < static_cast<uint64_t>(percent);
}

std::string digits(rng_t& rng, size_t n, const char* alphabet = "0123456789")
{
    const size_t size = std::char_traits<char>::length(alphabet);
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += alphabet[pick(rng, 0, size - 1)];
    }
    return s;
}

std::string with_exponent(rng_t& rng, std::string text, const char* letters, int64_t lo, int64_t hi)
{
    const int64_t e = static_cast<int64_t>(pick(rng, 0, static_cast<uint64_t>(hi - lo))) + lo;
    text += letters[pick(rng, 0, 1)];
    text += e < 0 ? "-" : (chance(rng, 30) ? "+" : "");
    return text + std::to_string(e < 0 ? -e : e);
}

// A finite double of any magnitude, subnormals and zero included.
double any_double(rng_t& rng)
{
    for (;;) {
        const double v = std::bit_cast<double>(rng() & ~(uint64_t{1} << 63));
        if (std::isfinite(v)) {
            return v;
        }
    }
}

// A double at or near the subnormal range and its two ends.
double tiny_double(rng_t& rng)
{
    switch (pick(rng, 0, 5)) {
    case 0:
        return 0.0;
    case 1:
        return std::numeric_limits<double>::denorm_min() * static_cast<double>(pick(rng, 1, 4));
    case 2:
        return DBL_MIN - std::numeric_limits<double>::denorm_min() * static_cast<double>(pick(rng, 0, 2));
    case 3:
        return DBL_MIN + std::numeric_limits<double>::denorm_min() * static_cast<double>(pick(rng, 0, 2));
    default:
        return std::bit_cast<double>(rng() & ((uint64_t{1} << 53) - 1)); // biased exponent 0 or 1
    }
}

// The exact decimal expansion of p (the host prints long doubles exactly), trailing zeros of the
// mantissa dropped: "d.ddd" and the exponent part "e-308" apart.
void exact_expansion(long double p, std::string* mantissa, std::string* exponent)
{
    char text[1400];
    std::snprintf(text, sizeof text, "%.1200Le", p);
    std::string s = text;
    const std::string::size_type e = s.find('e');
    *mantissa = s.substr(0, e);
    *exponent = s.substr(e);
    while (mantissa->size() > 1 && mantissa->back() == '0') {
        mantissa->pop_back();
    }
    if (mantissa->back() == '.') {
        mantissa->pop_back();
    }
}

// A point (a double, or the halfway point above it) written exactly, or as the nearest text above
// or below it, or cut short.
std::string near_point(rng_t& rng, double x, bool halfway)
{
    long double p = x;
    if (halfway) {
        const double next = std::nextafter(x, HUGE_VAL);
        const long double unit = std::isinf(next) ? x - std::nextafter(x, 0.0) : static_cast<long double>(next) - x;
        p += unit / 2;
    }
    std::string m, e;
    exact_expansion(p, &m, &e);
    const size_t pad = pick(rng, 0, 3) == 0 ? pick(rng, 1, 40) : 0;
    switch (pick(rng, 0, 3)) {
    case 0: // exactly the point
        return m + std::string(pad, '0') + e;
    case 1: // the next text above it
        return m + std::string(pad, '0') + "1" + e;
    case 2: { // the next text below it: the last digit one lower, then nines
        if (m == "0") {
            return m + e;
        }
        std::string below = m;
        while (below.back() == '0' || below.back() == '.') {
            below.pop_back();
        }
        --below.back();
        if (below.find('.') == std::string::npos) {
            below += '.';
        }
        return below + std::string(pick(rng, 1, 30), '9') + e;
    }
    default: // the first few digits only
        return m.substr(0, pick(rng, 1, m.size())) + e;
    }
}

std::string rendered_double(rng_t& rng)
{
    char text[64];
    const char* format = chance(rng, 50) ? "%.*g" : "%.*e";
    std::snprintf(text, sizeof text, format, static_cast<int>(pick(rng, 1, 19)), any_double(rng));
    return text;
}

std::string long_digits(rng_t& rng)
{
    const size_t n = chance(rng, 70) ? pick(rng, 1, 25) : pick(rng, 26, 800);
    const size_t zeros = chance(rng, 20) ? pick(rng, 1, chance(rng, 50) ? 30 : 500) : 0;
    std::string s = std::string(zeros, '0') + digits(rng, n);
    if (chance(rng, 60)) {
        s.insert(pick(rng, 0, s.size()), ".");
    }
    return chance(rng, 70) ? with_exponent(rng, s, "eE", -400, 400) : s;
}

std::string hex_form(rng_t& rng)
{
    std::string s =
        std::string(chance(rng, 50) ? "0x" : "0X") + digits(rng, pick(rng, 0, 40), "0123456789abcdefABCDEF");
    if (chance(rng, 50)) {
        s.insert(pick(rng, 2, s.size()), ".");
    }
    return chance(rng, 70) ? with_exponent(rng, s, "pP", -1200, 1100) : s;
}

std::string syntax_noise(rng_t& rng)
{
    return digits(rng, pick(rng, 0, 10), " \t+-.0123456789eEpPxXaAfFiInNtTyY()_");
}

constexpr std::array<const char*, 8> kKinds = {"rendered double",        "long digits",           "near halfway",
                                               "near subnormal halfway", "near exact double",     "hexadecimal",
                                               "syntax noise",           "near tiny exact double"};

std::string generate(rng_t& rng, size_t kind)
{
    switch (kind) {
    case 0:
        return rendered_double(rng);
    case 1:
        return long_digits(rng);
    case 2:
        return near_point(rng, any_double(rng), true);
    case 3:
        return near_point(rng, tiny_double(rng), true);
    case 4:
        return near_point(rng, any_double(rng), false);
    case 5:
        return hex_form(rng);
    case 6:
        return syntax_noise(rng);
    default:
        return near_point(rng, tiny_double(rng), false);
    }
}

// White space and a sign before the number, junk after it.
std::string dressed(rng_t& rng, std::string number)
{
    static const char* const kJunk[] = {"",   "e", "E+", "e-",  "p",  "P-3", "x",   ".",
                                        "..", "(", "n",  "inf", "0x", " 1",  "e+x", "_"};
    std::string s = chance(rng, 20) ? digits(rng, pick(rng, 1, 3), " \t\n\v\f\r") : "";
    if (chance(rng, 30)) {
        s += chance(rng, 50) ? "-" : "+";
    }
    s += number;
    if (chance(rng, 30)) {
        s += kJunk[pick(rng, 0, std::size(kJunk) - 1)];
    }
    return s;
}

struct outcome {
    double value;
    ptrdiff_t end;
    int error;
};

outcome run(double (*convert)(const char*, char**), const std::string& text)
{
    errno = kUntouched;
    char* end = nullptr;
    const double value = convert(text.c_str(), &end);
    const int error = errno;
    return {value, end - text.c_str(), error};
}

double host_strtod(const char* text, char** end)
{
    return std::strtod(text, end);
}

bool same_value(double a, double b)
{
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
    }
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// True if wide lies exactly halfway between narrow (its rounding to double) and the next double.
bool halfway(long double wide, double narrow)
{
    if (wide == narrow) {
        return false;
    }
    const double other = std::nextafter(narrow, wide > narrow ? HUGE_VAL : -HUGE_VAL);
    return wide == (static_cast<long double>(narrow) + other) / 2;
}

// The host's strtod, with three corrections:
// - In the subnormal range the host misrounds some hexadecimal input: it rounds down where the bits
//   below the result weigh more than half a unit. There its long double conversion, rounded to
//   double, is taken: subnormal doubles are normal long doubles, and rounding the text to 64 bits
//   first can only change the double when the long double lands exactly halfway between two
//   doubles, where the host's strtod is kept.
// - The host reports ERANGE for some inputs that round up to the smallest normal double (it takes
//   tininess before the final rounding); zmt_strtod reports underflow only for a subnormal or zero
//   result, so there it must leave errno alone.
// - For some hexadecimal input with a subnormal result the host misses the loss of low bits and
//   leaves errno alone: where the long double conversion differs from the result, ERANGE is due.
outcome reference(const std::string& text)
{
    outcome ref = run(host_strtod, text);
    const bool tiny = std::fabs(ref.value) < DBL_MIN;
    const long double wide = tiny ? std::strtold(text.c_str(), nullptr) : 0;
    if (tiny && !halfway(wide, static_cast<double>(wide))) {
        ref.value = static_cast<double>(wide);
    }
    if (std::fabs(ref.value) == DBL_MIN) {
        ref.error = kUntouched;
    } else if (tiny && ref.error == kUntouched && wide != static_cast<long double>(ref.value)) {
        ref.error = ERANGE;
    }
    return ref;
}

std::string shown(const std::string& text)
{
    return text.size() <= 120 ? "\"" + text + "\""
                              : "\"" + text.substr(0, 120) + "...\" (" + std::to_string(text.size()) + " characters)";
}

TEST(StrtodDifferential, AgreesWithTheHostLibrary)
{
    const uint64_t seed = env_or("STRTOD_DIFF_SEED", 1);
    const uint64_t cases = env_or("STRTOD_DIFF_CASES", kDefaultCases);
    rng_t rng(seed);
    std::array<uint64_t, kKinds.size()> ran{};
    uint64_t failures = 0;
    for (uint64_t i = 0; i < cases; ++i) {
        const size_t kind = static_cast<size_t>(i % kKinds.size());
        const std::string text = dressed(rng, generate(rng, kind));
        ++ran[kind];
        const outcome host = reference(text);
        const outcome ours = run(zmt_strtod, text);
        if (same_value(ours.value, host.value) && ours.end == host.end && ours.error == host.error) {
            continue;
        }
        if (++failures <= 20) {
            ADD_FAILURE() << "case " << i << " (" << kKinds[kind] << ") " << shown(text) << ": " << std::hexfloat
                          << ours.value << " end " << ours.end << " errno " << ours.error << ", host " << host.value
                          << " end " << host.end << " errno " << host.error;
        }
    }
    std::printf("strtod differential, seed %llu: %llu cases, %llu disagreements\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(cases),
                static_cast<unsigned long long>(failures));
    for (size_t k = 0; k < kKinds.size(); ++k) {
        std::printf("  %-24s %llu\n", kKinds[k], static_cast<unsigned long long>(ran[k]));
    }
    RecordProperty("cases", std::to_string(cases));
    EXPECT_EQ(failures, 0u);
}

} // namespace
