// The print formatter _doprint: the shared case table, the callback contract, and a differential
// run against the host C library on the conversions whose meaning both share.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../common/print_scan_cases.h"
#include "print_scan.h"

using namespace print_scan_cases;

namespace {

std::string shown(const char* text, size_t len)
{
    std::string s;
    for (size_t i = 0; i < len; ++i) {
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        if (ch < 0x20 || ch >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", ch);
            s += hex;
        } else {
            s += static_cast<char>(ch);
        }
    }
    return "\"" + s + "\"";
}

TEST(PrintCases, EveryRowPrintsItsTextAndCount)
{
    int row = 0;
    for (const print_case& pc : kPrintCases) {
        SCOPED_TRACE(testing::Message() << "row " << row++ << ", format " << shown(pc.fmt, std::strlen(pc.fmt)));
        print_output out;
        run_print_case(pc, &out);
        ASSERT_FALSE(out.overflow);
        EXPECT_EQ(shown(out.text, static_cast<size_t>(out.len)), shown(pc.expect, std::strlen(pc.expect)));
        EXPECT_EQ(out.result, expected_result(pc));
        EXPECT_FALSE(out.out_of_byte_range) << "a callback value outside -128..127";
        EXPECT_EQ(out.stored_count, pc.stored_count);
    }
}

struct recorder {
    std::vector<int> values;
};

int record(int c, void* farg)
{
    auto* r = static_cast<recorder*>(farg);
    r->values.push_back(c);
    return -1; // an error answer: the formatter must not look at it
}

int print_recorded(recorder* r, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const int result = _doprint(r, record, -1, const_cast<char*>(fmt), ap);
    va_end(ap);
    return result;
}

TEST(PrintCallback, HighBytesArriveAsNegativeValuesAndTheResultIsIgnored)
{
    recorder r;
    EXPECT_EQ(print_recorded(&r, "\xE9%s%c", "\x80", 0x1FF), 3);
    EXPECT_EQ(r.values, (std::vector<int>{-23, -128, -1}));
}

TEST(PrintCallback, WideFieldsAreStreamedWithoutBound)
{
    recorder r;
    EXPECT_EQ(print_recorded(&r, "%1000d|%-1000s|", 42, "ab"), 2002);
    ASSERT_EQ(r.values.size(), 2002u);
    EXPECT_EQ(r.values[997], ' ');
    EXPECT_EQ(std::string(r.values.begin() + 998, r.values.begin() + 1003), "42|ab");
    EXPECT_EQ(r.values[1003], ' ');
    EXPECT_EQ(r.values[2001], '|');
}

TEST(PrintCount, ANullCountPointerIsSkipped)
{
    recorder r;
    EXPECT_EQ(print_recorded(&r, "ab%ncd%d", static_cast<int32_t*>(nullptr), 5), 5);
    EXPECT_EQ(std::string(r.values.begin(), r.values.end()), "abcd5");
}

// Differential run: integer conversions with flags and width, %c, %s with width, %% — the subset
// where the host C library means the same. Left out on purpose: '#' with o (the C library adds a
// 0), '#' with a zero hexadecimal value (it omits the prefix), '-' together with '0' (it pads with
// spaces), widths on %c (it pads), precisions, length modifiers, NULL strings.
class print_generator {
  public:
    explicit print_generator(uint32_t seed) : rng_(seed) {}

    // The argument slots of every generated format, consumed in this order.
    static constexpr char kSlots[] = {'i', 'i', 's', 'i', 's', 'i', 'i', 'i'};

    std::string fmt;
    int ints[8] = {};
    const char* strs[8] = {};

    void next()
    {
        fmt.clear();
        const int used = pick(0, 8);
        for (int slot = 0; slot < used; ++slot) {
            literal();
            if (kSlots[slot] == 'i') {
                int_conversion(slot);
            } else {
                string_conversion(slot);
            }
        }
        literal();
    }

  private:
    std::mt19937 rng_;

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool chance(int percent) { return pick(1, 100) <= percent; }

    void literal()
    {
        static const char kText[] = "ab =:-+0123456789\xE9\t";
        for (int n = pick(0, 3); n > 0; --n) {
            fmt += kText[pick(0, static_cast<int>(sizeof kText) - 2)];
        }
        if (chance(15)) {
            fmt += "%%";
        }
    }

    int value()
    {
        static const int kEdges[] = {0, 1, -1, 7, -42, 0xab, INT32_MIN, INT32_MAX, 255, 65536};
        if (chance(40)) {
            return kEdges[pick(0, static_cast<int>(std::size(kEdges)) - 1)];
        }
        return static_cast<int>(rng_());
    }

    void width()
    {
        if (chance(60)) {
            fmt += std::to_string(pick(1, 20));
        }
    }

    void int_conversion(int slot)
    {
        static const char kConversions[] = "diuoxXc";
        const char conversion = kConversions[pick(0, 6)];
        ints[slot] = value();
        fmt += '%';
        if (conversion == 'c') {
            fmt += 'c';
            return;
        }
        const bool hex = conversion == 'x' || conversion == 'X';
        bool minus = false;
        bool zero = false;
        for (int n = pick(0, 3); n > 0; --n) {
            const char flag = "-+ 0#"[pick(0, 4)];
            if ((flag == '#' && (!hex || ints[slot] == 0)) || (flag == '0' && minus) || (flag == '-' && zero)) {
                continue;
            }
            minus = minus || flag == '-';
            zero = zero || flag == '0';
            fmt += flag;
        }
        width();
        fmt += conversion;
    }

    void string_conversion(int slot)
    {
        static const char* const kStrings[] = {"", "a", "abc", "hello world", "\xE9\xFF", "12345678901234567890123"};
        strs[slot] = kStrings[pick(0, static_cast<int>(std::size(kStrings)) - 1)];
        fmt += '%';
        if (chance(40)) {
            fmt += '-';
        }
        width();
        fmt += 's';
    }
};

std::string print_ours(const print_generator& g)
{
    print_output out;
    std::memset(&out, 0, sizeof out);
    out.result = print_into(&out, -1, g.fmt.c_str(), g.ints[0], g.ints[1], g.strs[2], g.ints[3], g.strs[4], g.ints[5],
                            g.ints[6], g.ints[7]);
    EXPECT_FALSE(out.overflow);
    EXPECT_EQ(out.result, out.len) << g.fmt;
    return std::string(out.text, static_cast<size_t>(out.len));
}

std::string print_host_library(const print_generator& g)
{
    char text[512];
    const int n = std::snprintf(text, sizeof text, g.fmt.c_str(), g.ints[0], g.ints[1], g.strs[2], g.ints[3], g.strs[4],
                                g.ints[5], g.ints[6], g.ints[7]);
    EXPECT_GE(n, 0);
    EXPECT_LT(n, static_cast<int>(sizeof text));
    return std::string(text, static_cast<size_t>(n));
}

TEST(PrintDifferential, AgreesWithTheHostLibraryOnSharedConversions)
{
    print_generator g(20260501);
    int failures = 0;
    for (int i = 0; i < 50000 && failures < 10; ++i) {
        g.next();
        const std::string ours = print_ours(g);
        const std::string theirs = print_host_library(g);
        if (ours != theirs) {
            ++failures;
            ADD_FAILURE() << "case " << i << ", format " << shown(g.fmt.data(), g.fmt.size()) << ": "
                          << shown(ours.data(), ours.size()) << " vs " << shown(theirs.data(), theirs.size());
        }
    }
}

} // namespace
