// zmt_strtod: the syntax and errno rules as tables, long input, exact subnormals, and the decimal
// conversion test data of tests/data/parse-number-fxx (the F64 column of every line).
#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "zmt_strtod.h"

namespace {

// errno before every call: a conversion without a range error must leave it as it is.
constexpr int kUntouched = 12345;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kDenormMin = std::numeric_limits<double>::denorm_min();

struct conversion {
    double value;
    ptrdiff_t end;
    int error;
};

conversion convert(const std::string& text)
{
    errno = kUntouched;
    char* end = nullptr;
    const double value = zmt_strtod(text.c_str(), &end);
    const int error = errno;
    return {value, end - text.c_str(), error};
}

std::string shown(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%a (%016llX)", v, static_cast<unsigned long long>(std::bit_cast<uint64_t>(v)));
    return text;
}

// Same double, bit for bit; any NaN of the same sign counts as the same.
bool same(double a, double b)
{
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
    }
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

struct text_case {
    const char* text;
    double value;
    ptrdiff_t end; // -1: the whole text
    int error;     // kUntouched or ERANGE
};

void check_rows(const text_case* rows, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const text_case& row = rows[i];
        SCOPED_TRACE(testing::Message() << "row " << i << ", text \"" << row.text << "\"");
        const conversion got = convert(row.text);
        EXPECT_TRUE(same(got.value, row.value)) << shown(got.value) << " instead of " << shown(row.value);
        EXPECT_EQ(got.end, row.end < 0 ? static_cast<ptrdiff_t>(std::strlen(row.text)) : row.end);
        EXPECT_EQ(got.error, row.error);
    }
}

constexpr int U = kUntouched;

// What is converted and where the end pointer stops.
const text_case kSyntaxCases[] = {
    // nothing converted: 0 and the end at the start of the text
    {"", 0.0, 0, U},
    {"   ", 0.0, 0, U},
    {"abc", 0.0, 0, U},
    {"+", 0.0, 0, U},
    {"-", 0.0, 0, U},
    {".", 0.0, 0, U},
    {"-.", 0.0, 0, U},
    {".e1", 0.0, 0, U},
    {"+.e1", 0.0, 0, U},
    {"e1", 0.0, 0, U},
    {"+-1", 0.0, 0, U},
    {"- 1", 0.0, 0, U},
    {"in", 0.0, 0, U},
    {"na", 0.0, 0, U},
    {"x1", 0.0, 0, U},
    {"\xA0"
     "1",
     0.0, 0, U},
    // white space: the six of the C locale
    {" \t\n\v\f\r1", 1.0, -1, U},
    {"  -2", -2.0, -1, U},
    // sign
    {"+1.5", 1.5, -1, U},
    {"-1.5", -1.5, -1, U},
    {"-0", -0.0, -1, U},
    {"+0", 0.0, -1, U},
    // decimal digits, point and exponent
    {"1", 1.0, -1, U},
    {"1.", 1.0, -1, U},
    {".5", 0.5, -1, U},
    {"00012", 12.0, -1, U},
    {"0.000", 0.0, -1, U},
    {"1e5", 1e5, -1, U},
    {"1E+5", 1e5, -1, U},
    {"1e-5", 1e-5, -1, U},
    {"-.5e-1", -0.05, -1, U},
    {"1e05", 1e5, -1, U},
    {"1e0000000000000000000000001", 10.0, -1, U},
    {"0.e1", 0.0, -1, U},
    {"123.456", 123.456, -1, U},
    {"1.5.5", 1.5, 3, U},
    {"1..5", 1.0, 2, U},
    {"12abc", 12.0, 2, U},
    {"1e", 1.0, 1, U},
    {"1e+", 1.0, 1, U},
    {"1e-", 1.0, 1, U},
    {"1ex", 1.0, 1, U},
    {"1e+-5", 1.0, 1, U},
    {"1e5.5", 1e5, 3, U},
    {"1p5", 1.0, 1, U},
    {"0e", 0.0, 1, U},
    {"1 e5", 1.0, 1, U},
    // hexadecimal: the 0x prefix needs a hexadecimal digit behind it, else the 0 alone is converted
    {"0x", 0.0, 1, U},
    {"0X", 0.0, 1, U},
    {"0x.", 0.0, 1, U},
    {"0xg", 0.0, 1, U},
    {"0x.p1", 0.0, 1, U},
    {"-0x", -0.0, 2, U},
    {"0x1", 1.0, -1, U},
    {"0X1P-1", 0.5, -1, U},
    {"0x.8", 0.5, -1, U},
    {"0x8.", 8.0, -1, U},
    {"0x1.8p1", 3.0, -1, U},
    {"-0x10", -16.0, -1, U},
    {"0xAbCdEf", 11259375.0, -1, U},
    {"0x1e5", 485.0, -1, U},
    {"0x0.0", 0.0, -1, U},
    {"0x1p", 1.0, 3, U},
    {"0x1p+", 1.0, 3, U},
    {"0x1px", 1.0, 3, U},
    {"0x1.8e1", 0x1.8e1p0, -1, U},
    {"0x1p-1", 0.5, -1, U},
    // hexadecimal rounding beyond 16 digits: ties to even, any later nonzero digit breaks a tie
    {"0x10000000000000001", 0x1p64, -1, U},
    {"0x1.00000000000008p0", 1.0, -1, U},
    {"0x1.00000000000018p0", 0x1.0000000000002p0, -1, U},
    {"0x1.000000000000080000000001p0", 0x1.0000000000001p0, -1, U},
    {"0x1.0000000000000800000000000000000000p0", 1.0, -1, U},
    {"0x0000000000000000000000000001.8", 1.5, -1, U},
    // infinity and NaN, any case, the sign applying to both
    {"inf", kInf, -1, U},
    {"INF", kInf, -1, U},
    {"InFiNiTy", kInf, -1, U},
    {"-inf", -kInf, -1, U},
    {"+Infinity", kInf, -1, U},
    {"infinit", kInf, 3, U},
    {"infinityx", kInf, 8, U},
    {"infx", kInf, 3, U},
    {"nan", kNan, -1, U},
    {"NaN", kNan, -1, U},
    {"-nan", -kNan, -1, U},
    {"nan()", kNan, -1, U},
    {"nan(abc_123)", kNan, -1, U},
    {"NAN(0x1F)", kNan, -1, U},
    {"nan(a-b)", kNan, 3, U},
    {"nan(", kNan, 3, U},
    {"nan(abc", kNan, 3, U},
    {"nanx", kNan, 3, U},
    {"nan (1)", kNan, 3, U},
};

TEST(StrtodSyntax, EveryRowConvertsItsPrefix)
{
    check_rows(kSyntaxCases, std::size(kSyntaxCases));
}

// Range: overflow to a signed infinity and lossy underflow set ERANGE; nothing else does.
const text_case kRangeCases[] = {
    // overflow
    {"1e309", kInf, -1, ERANGE},
    {"-1e309", -kInf, -1, ERANGE},
    {"1e99999999999999999999", kInf, -1, ERANGE},
    {"0.0000000001e319", kInf, -1, ERANGE},
    {"1.7976931348623157e308", DBL_MAX, -1, U},
    {"1.7976931348623158079e308", DBL_MAX, -1, U},  // just below the halfway point above DBL_MAX
    {"1.797693134862315808e308", kInf, -1, ERANGE}, // just above it
    {"0x1.fffffffffffff7ffp1023", DBL_MAX, -1, U},
    {"0x1.fffffffffffff8p1023", kInf, -1, ERANGE},
    {"0x1p1024", kInf, -1, ERANGE},
    {"-0x1p1024", -kInf, -1, ERANGE},
    {"0x1p99999999999999999999", kInf, -1, ERANGE},
    // zero is exact, however it is written
    {"0e99999", 0.0, -1, U},
    {"-0.0e-400", -0.0, -1, U},
    {"0x0p-99999", 0.0, -1, U},
    {"000000000000000000000000000000e999999999999", 0.0, -1, U},
    // underflow to zero
    {"1e-400", 0.0, -1, ERANGE},
    {"-1e-400", -0.0, -1, ERANGE},
    {"1e-99999999999999999999", 0.0, -1, ERANGE},
    {"10000000000e-335", 0.0, -1, ERANGE},
    {"2.4703282292062327e-324", 0.0, -1, ERANGE}, // below half the smallest subnormal
    {"0x1p-1075", 0.0, -1, ERANGE},               // exactly half: the tie goes to even zero
    {"0x1p-99999999999999999999", 0.0, -1, ERANGE},
    // subnormal results
    {"2.4703282292062328e-324", kDenormMin, -1, ERANGE}, // above half the smallest subnormal
    {"4.9406564584124654e-324", kDenormMin, -1, ERANGE},
    {"1e-310", 1e-310, -1, ERANGE},
    {"2.2250738585072011e-308", 0x0.fffffffffffffp-1022, -1, ERANGE},
    {"0x1.0000000000001p-1075", kDenormMin, -1, ERANGE},
    {"0x1.8p-1074", 2 * kDenormMin, -1, ERANGE},                   // a tie between 1 and 2 units goes to 2
    {"0x5A1FB2F9A8E222p-1078", 0x5A1FB2F9A8E22p-1074, -1, ERANGE}, // lost bits below the round bit
    {"0x5A1FB2F9A8E220p-1078", 0x5A1FB2F9A8E22p-1074, -1, U},
    {"0xEF954AECDCE2ECp-1078", 0xEF954AECDCE2Fp-1074, -1, ERANGE}, // .C of a unit rounds up
    {"0x25EBE57C405325p-1077", 0x4BD7CAF880A65p-1074, -1, ERANGE}, // .A of a unit rounds up
    {"0x1p-1074", kDenormMin, -1, U},                              // exact subnormals are no underflow
    {"0x0.fffffffffffffp-1022", 0x0.fffffffffffffp-1022, -1, U},
    {"-0x0.0000000000003p-1022", -3 * kDenormMin, -1, U},
    // rounding up to the smallest normal double is no underflow: the result is not subnormal
    {"0x0.fffffffffffff8p-1022", DBL_MIN, -1, U},
    {"2.2250738585072013e-308", DBL_MIN, -1, U},
    {"0x1p-1022", DBL_MIN, -1, U},
    // infinity and NaN written out are no range error
    {"-infinity", -kInf, -1, U},
    {"nan", kNan, -1, U},
};

TEST(StrtodRange, EveryRowSetsErrnoAsListed)
{
    check_rows(kRangeCases, std::size(kRangeCases));
}

TEST(StrtodEnd, NullEndPointerIsAllowed)
{
    EXPECT_EQ(zmt_strtod("2.5x", nullptr), 2.5);
    EXPECT_EQ(zmt_strtod("x", nullptr), 0.0);
}

TEST(StrtodEnd, NullTextConvertsNothing)
{
    char* end = reinterpret_cast<char*>(&end);
    errno = kUntouched;
    EXPECT_EQ(zmt_strtod(nullptr, &end), 0.0);
    EXPECT_EQ(end, nullptr);
    EXPECT_EQ(errno, kUntouched);
}

// Input far longer than any line: the digits that matter may lie anywhere in it.
TEST(StrtodLong, DigitsAndExponentsOfAnyLengthConvertExactly)
{
    const std::string zeros(100000, '0');
    struct long_case {
        std::string text;
        double value;
    };
    const long_case rows[] = {
        {"1" + zeros + "e-100000", 1.0},
        {"0." + zeros + "1e100001", 1.0},
        {"." + zeros + "1e-200", 0.0},
        {"1." + std::string(100000, '2'), 1.2222222222222222222222},
        // 2^53 + 1 is halfway between two doubles; the tie goes to even unless a digit follows
        {"9007199254740993" + zeros + "e-100000", 9007199254740992.0},
        {"9007199254740993" + zeros + "1e-100001", 9007199254740994.0},
        {"9007199254740992" + std::string(100000, '9') + "e-100000", 9007199254740992.0},
        {"0x1" + zeros + "p-400000", 1.0},
        {"0x1.00000000000008" + zeros + "1", 0x1.0000000000001p0},
    };
    int row = 0;
    for (const long_case& c : rows) {
        SCOPED_TRACE(testing::Message() << "row " << row++ << ", " << c.text.size() << " characters");
        const conversion got = convert(c.text);
        EXPECT_TRUE(same(got.value, c.value)) << shown(got.value) << " instead of " << shown(c.value);
        EXPECT_EQ(got.end, static_cast<ptrdiff_t>(c.text.size()));
        EXPECT_EQ(got.error, c.value == 0.0 ? ERANGE : kUntouched);
    }
}

// The exact decimal expansion of a subnormal (hundreds of digits, printed exactly by the host C
// library) converts without a range error; one more nonzero digit makes it inexact.
TEST(StrtodExactSubnormal, FullExpansionIsExactAndOneMoreDigitIsNot)
{
    const double values[] = {kDenormMin, 3 * kDenormMin, 0x1.2345p-1050, 0x0.fffffffffffffp-1022, DBL_MIN};
    for (const double v : values) {
        char text[1200];
        std::snprintf(text, sizeof text, "%.1100e", v);
        std::string exact = text;
        SCOPED_TRACE(testing::Message() << shown(v));
        const conversion got = convert(exact);
        EXPECT_TRUE(same(got.value, v)) << shown(got.value);
        EXPECT_EQ(got.error, kUntouched);

        const std::string::size_type e = exact.find('e');
        const std::string above = exact.substr(0, e) + "1" + exact.substr(e);
        const conversion near = convert(above);
        EXPECT_TRUE(same(near.value, v)) << shown(near.value);
        EXPECT_EQ(near.error, v < DBL_MIN ? ERANGE : kUntouched);
    }
}

std::filesystem::path data_dir()
{
    return std::filesystem::path(__FILE__).parent_path().parent_path() / "data" / "parse-number-fxx";
}

// Lines of "F16 F32 F64 STRING": F64 in columns 14-29, the text from column 31.
TEST(StrtodData, EveryLineGivesItsDoubleBits)
{
    for (const char* name : {"freetype-2-7.txt", "google-wuffs.txt", "more-test-cases.txt", "target-sample.txt"}) {
        std::ifstream file(data_dir() / name);
        ASSERT_TRUE(file.is_open()) << name;
        int lines = 0, failures = 0;
        std::string line;
        while (std::getline(file, line)) {
            ++lines;
            ASSERT_GT(line.size(), 31u) << name << ":" << lines;
            const uint64_t want = std::strtoull(line.substr(14, 16).c_str(), nullptr, 16);
            const std::string text = line.substr(31);
            const conversion got = convert(text);
            const bool good =
                std::bit_cast<uint64_t>(got.value) == want && got.end == static_cast<ptrdiff_t>(text.size());
            if (!good && ++failures <= 20) {
                ADD_FAILURE() << name << ":" << lines << " \"" << text << "\" gives " << shown(got.value)
                              << " ending at " << got.end << ", expected " << shown(std::bit_cast<double>(want));
            }
        }
        EXPECT_GT(lines, 0) << name;
        EXPECT_EQ(failures, 0) << name << ", " << lines << " lines";
    }
}

} // namespace
