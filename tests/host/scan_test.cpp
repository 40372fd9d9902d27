// The scan parser scan_prv: the shared case table, long runs of white space, and a differential
// run against the host C library on integer and string fields.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "../common/print_scan_cases.h"
#include "print_scan.h"

using namespace print_scan_cases;

namespace {

std::string hex(const unsigned char* bytes, size_t len)
{
    std::string s;
    for (size_t i = 0; i < len; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02X ", bytes[i]);
        s += byte;
    }
    return s;
}

TEST(ScanCases, EveryRowStoresItsValuesAndCount)
{
    int row = 0;
    for (const scan_case& sc : kScanCases) {
        SCOPED_TRACE(testing::Message() << "row " << row++ << ", line \"" << sc.line << "\", format \"" << sc.format
                                        << "\"");
        scan_output out;
        run_scan_case(sc, &out);
        EXPECT_EQ(out.result, sc.result);
        for (int d = 0; d < kScanDests; ++d) {
            unsigned char expected[kScanDestSize];
            expected_dest(sc.dest[d], expected);
            EXPECT_EQ(hex(out.dest[d], kScanDestSize), hex(expected, kScanDestSize)) << "destination " << d;
        }
    }
}

TEST(ScanWhiteSpace, AnyRunOfFormatWhiteSpaceMatchesLineWhiteSpace)
{
    for (size_t run : {1u, 255u, 256u, 257u, 1000u}) {
        SCOPED_TRACE(testing::Message() << run << " spaces");
        const std::string format = std::string(run, ' ') + "x%d";
        int32_t value = 0;
        EXPECT_EQ(scan_into(" x5", format.c_str(), &value), 1);
        EXPECT_EQ(value, 5);
    }
}

// Differential run on integer and string fields. Generated so that the two parsers mean the same
// thing: every integer field holds at least one digit within the int32 or uint32 range, a sign
// never precedes a 0x prefix or a leading-zero octal under %i, fields are always separated (a %s
// field by white space), only the last field may be cut by its width, and no %s is suppressed
// (this parser takes a pointer for it, the C library none). Lengths l and ll are left out: the
// host's long is 64 bits.
class scan_generator {
  public:
    explicit scan_generator(uint32_t seed) : rng_(seed) {}

    std::string format;
    std::string line;

    void next()
    {
        format.clear();
        line.clear();
        const int fields = pick(1, kScanDests);
        bool after_string = false;
        for (int f = 0; f < fields; ++f) {
            if (f > 0) {
                separator(after_string);
            }
            line += std::string(static_cast<size_t>(pick(0, 2)), ' ');
            const bool last = f == fields - 1;
            after_string = chance(25);
            if (after_string) {
                string_field(last);
            } else {
                int_field(last);
            }
        }
    }

  private:
    std::mt19937 rng_;

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    bool chance(int percent) { return pick(1, 100) <= percent; }

    // Only white space ends a %s field, so one is followed by white space.
    void separator(bool after_string)
    {
        if (after_string || chance(50)) {
            format += chance(80) ? " " : "\t ";
            line += std::string(static_cast<size_t>(pick(1, 3)), chance(80) ? ' ' : '\t');
            return;
        }
        const char literal = chance(50) ? ',' : ';';
        format += literal;
        line += chance(95) ? literal : static_cast<char>(literal ^ (',' ^ ';'));
    }

    // The field's width: none, one that holds the whole text, or, for the last field, one that
    // still holds the prefix, the sign and a digit.
    void width(size_t text_len, size_t least, bool may_cut)
    {
        if (chance(40)) {
            return;
        }
        size_t w = text_len + static_cast<size_t>(pick(0, 3));
        if (may_cut && chance(50) && least < text_len) {
            w = least + static_cast<size_t>(pick(0, static_cast<int>(text_len - least)));
        }
        format += std::to_string(w);
    }

    std::string digits(uint64_t magnitude, int base, bool upper)
    {
        char text[40];
        std::snprintf(text, sizeof text,
                      base == 8    ? "%llo"
                      : base == 16 ? (upper ? "%llX" : "%llx")
                                   : "%llu",
                      static_cast<unsigned long long>(magnitude));
        return text;
    }

    void int_field(bool last)
    {
        static const char kConversions[] = "diuoxX";
        const char conversion = kConversions[pick(0, 5)];
        const bool is_signed = conversion == 'd' || conversion == 'i';
        const uint64_t limit = is_signed ? 0x7FFFFFFFu : 0xFFFFFFFFu;
        uint64_t magnitude =
            chance(30) ? static_cast<uint64_t>(pick(0, 20)) : std::uniform_int_distribution<uint64_t>(0, limit)(rng_);
        const bool negative = chance(30);
        if (negative && is_signed && chance(10)) {
            magnitude = limit + 1; // INT32_MIN
        }
        std::string text;
        size_t prefix = 0;
        int base = conversion == 'o' ? 8 : (conversion == 'x' || conversion == 'X') ? 16 : 10;
        if (conversion == 'i') {
            base = negative ? 10 : (pick(0, 2) == 0 ? 8 : pick(0, 1) == 0 ? 16 : 10);
        }
        if (base == 16 && !negative && (conversion == 'i' || chance(50))) {
            text = chance(50) ? "0x" : "0X";
            prefix = 2;
        } else if (base == 8 && conversion == 'i') {
            text = "0";
        } else if (negative) {
            text = "-";
            prefix = 1;
        } else if (chance(10)) {
            text = "+";
            prefix = 1;
        }
        if (conversion != 'i' && chance(10)) {
            text += "00";
        }
        text += digits(magnitude, base, chance(50));
        line += text;

        format += '%';
        const bool suppressed = chance(15);
        if (suppressed) {
            format += '*';
        }
        width(text.size(), prefix + 1, last);
        if (!suppressed && chance(30)) {
            format += chance(50) ? "h" : "hh";
        }
        format += conversion;
    }

    void string_field(bool last)
    {
        static const char kWordChars[] = "abcXYZ019+-.!\xE9";
        std::string word;
        for (int n = pick(1, 12); n > 0; --n) {
            word += kWordChars[pick(0, static_cast<int>(sizeof kWordChars) - 2)];
        }
        line += word;
        format += '%';
        width(word.size(), 1, last);
        format += 's';
    }
};

TEST(ScanDifferential, AgreesWithTheHostLibraryOnIntegerAndStringFields)
{
    scan_generator g(20260502);
    int failures = 0;
    for (int i = 0; i < 50000 && failures < 10; ++i) {
        g.next();
        unsigned char ours[kScanDests][kScanDestSize];
        unsigned char theirs[kScanDests][kScanDestSize];
        std::memset(ours, kScanFill, sizeof ours);
        std::memset(theirs, kScanFill, sizeof theirs);
        const int our_result = scan_into(g.line.c_str(), g.format.c_str(), ours[0], ours[1], ours[2], ours[3]);
        const int their_result =
            std::sscanf(g.line.c_str(), g.format.c_str(), theirs[0], theirs[1], theirs[2], theirs[3]);
        if (our_result != their_result || std::memcmp(ours, theirs, sizeof ours) != 0) {
            ++failures;
            ADD_FAILURE() << "case " << i << ", line \"" << g.line << "\", format \"" << g.format << "\": result "
                          << our_result << " vs " << their_result << "\n"
                          << hex(ours[0], sizeof ours) << "\n"
                          << hex(theirs[0], sizeof theirs);
        }
    }
}

} // namespace
