/*
 * Case tables of the print formatter and the scan parser, with the runners that apply one case.
 * Plain structs, no test framework, no heap: the host tests and a program for the chip share them.
 */
#ifndef PRINT_SCAN_CASES_H
#define PRINT_SCAN_CASES_H

#include <math.h>
#include <stdint.h>
#include <string.h>

#include "print_scan.h"

namespace print_scan_cases {

/* ---------------------------------------------------------------------------------------------
 * Print formatter
 */

/* How one argument is passed: as an int, a double or a pointer (a string, an address given as a
 * number, or the count slot for %n). */
enum class arg_kind : uint8_t { none, i32, f64, str, addr, count };

/* One value per argument keeps the tables small enough for the chip's flash. */
union print_value {
    int32_t i;
    double d;
    const char* s;
};

struct print_arg {
    arg_kind kind;
    print_value v;
};

constexpr print_arg I(int64_t v)
{
    return {arg_kind::i32, {.i = static_cast<int32_t>(v)}};
}
constexpr print_arg D(double v)
{
    return {arg_kind::f64, {.d = v}};
}
constexpr print_arg S(const char* v)
{
    return {arg_kind::str, {.s = v}};
}
constexpr print_arg P(uint32_t v)
{
    return {arg_kind::addr, {.i = static_cast<int32_t>(v)}};
}
constexpr print_arg N()
{
    return {arg_kind::count, {.i = 0}};
}

constexpr int kMaxPrintArgs = 3;
constexpr int32_t kNoCount = INT32_MIN;      /* the case stores no %n count */
constexpr int32_t kLengthOfText = INT32_MIN; /* the result is the length of the expected text */

struct print_case {
    const char* fmt;
    print_arg args[kMaxPrintArgs];
    const char* expect;
    int32_t stored_count = kNoCount;
    int max_count = -1;
    int32_t result = kLengthOfText;
};

/* The formats with an embedded NUL pin that nothing behind the NUL is read. */
inline const print_case kPrintCases[] = {
    // plain text, empty format, the format ending inside a conversion specification
    {"", {}, ""},
    {"abc", {}, "abc"},
    {"abc%", {}, "abc"},
    {"abc%-\0d", {I(1)}, "abc"},
    {"%5\0d", {I(1)}, ""},
    {"%.3\0f", {D(1.0)}, ""},
    {"%l\0d", {I(1)}, ""},
    {"%hh\0d", {I(1)}, ""},
    {"x%+ #0\0d", {I(1)}, "x"},
    // width, flags and sign of d and i
    {"%5d", {I(42)}, "   42"},
    {"%-5d", {I(42)}, "42   "},
    {"%05d", {I(-42)}, "-0042"},
    {"%-05d", {I(-42)}, "-0042"},
    {"%0-5d|", {I(42)}, "00042|"},
    {"%10d", {I(42)}, "        42"},
    {"%010d", {I(42)}, "0000000042"},
    {"%--5d|", {I(42)}, "42   |"},
    {"%+d", {I(42)}, "+42"},
    {"% d", {I(42)}, " 42"},
    {"%+ d", {I(42)}, "+42"},
    {"% +d", {I(42)}, "+42"},
    {"%+d", {I(-42)}, "-42"},
    {"% d", {I(-42)}, "-42"},
    {"%+d", {I(0)}, "+0"},
    {"%+5d", {I(42)}, "  +42"},
    {"%+05d", {I(42)}, "+0042"},
    {"% 05d", {I(42)}, " 0042"},
    {"%-+5d|", {I(42)}, "+42  |"},
    {"%#d", {I(42)}, "42"},
    {"%3d", {I(12345)}, "12345"},
    {"%i", {I(INT32_MIN)}, "-2147483648"},
    {"%d", {I(INT32_MAX)}, "2147483647"},
    {"%d", {I(0)}, "0"},
    {"%.3d", {I(7)}, "7"},
    // unsigned conversions
    {"%u", {I(4294967295)}, "4294967295"},
    {"%u", {I(-1)}, "4294967295"},
    {"%+u % u %#u", {I(5), I(5), I(5)}, "5 5 5"},
    {"%x", {I(-1)}, "ffffffff"},
    {"%o", {I(8)}, "10"},
    {"%#o", {I(8)}, "10"},
    {"%o", {I(-1)}, "37777777777"},
    {"%b", {I(5)}, "101"},
    {"%b", {I(0)}, "0"},
    {"%b", {I(-1)}, "11111111111111111111111111111111"},
    {"%08b", {I(5)}, "00000101"},
    {"%x", {I(0xab)}, "ab"},
    {"%X", {I(0xab)}, "AB"},
    {"%#x", {I(0xab)}, "0xab"},
    {"%#X", {I(0xab)}, "0XAB"},
    {"%#x", {I(0)}, "0x0"},
    {"%#10x", {I(0x1f)}, "      0x1f"},
    {"%-#10x", {I(0x1f)}, "0x1f      "},
    {"%#010x", {I(0x1f)}, "0x0000001f"},
    {"%-05x", {I(0xab)}, "000ab"},
    {"%+x", {I(0xab)}, "ab"},
    {"%x", {I(0x89abcdef)}, "89abcdef"},
    {"%X", {I(0x01234567)}, "1234567"},
    // pointers: 32-bit upper-case hexadecimal, no prefix, one argument each
    {"%p %d", {P(0xab), I(7)}, "AB 7"},
    {"%p", {P(0x1FFFFE00)}, "1FFFFE00"},
    {"%#8p|%-4p|", {P(0xab), P(0xc)}, "      AB|C   |"},
    // length modifiers are skipped and change nothing; only one is skipped
    {"%hd %hhd %ld", {I(70000), I(70000), I(70000)}, "70000 70000 70000"},
    {"%lld %Ld", {I(70000), I(70000)}, "70000 70000"},
    {"%lx %hhx", {I(-1), I(0x1ff)}, "ffffffff 1ff"},
    {"%hhhd%d", {I(5)}, "hd5"},
    {"%hld", {I(5)}, "ld"},
    {"%zu%d", {I(3)}, "zu3"},
    {"%*d%d", {I(5)}, "*d5"},
    // characters
    {"%c", {I(0x41)}, "A"},
    {"%5c|%-5c|%05c", {I(0x42), I(0x43), I(0x44)}, "B|C|D"},
    {"%c", {I(0x141)}, "A"},
    // strings
    {"%10s", {S("abc")}, "       abc"},
    {"%-10s", {S("abc")}, "abc       "},
    {"%05s", {S("ab")}, "   ab"},
    {"%-3s", {S("abcdef")}, "abcdef"},
    {"%.2s", {S("abcdef")}, "abcdef"},
    {"%s", {S(nullptr)}, ""},
    {"%5s|", {S(nullptr)}, "|"},
    {"%-5s|", {S(nullptr)}, "|"},
    {"%5s", {S("")}, "     "},
    {"%s%s", {S("ab"), S("cd")}, "abcd"},
    // unrecognised conversions print themselves and take no argument
    {"%%", {}, "%"},
    {"%5%", {}, "%"},
    {"%-%", {}, "%"},
    {"%y", {}, "y"},
    {"%e%f", {D(2.5)}, "e2.500000"},
    {"%g%E%a%G%A%j%d", {I(1)}, "gEaGAj1"},
    // bytes from 0x80 up, from the format, a string and %c
    {"\xE9", {}, "\xE9"},
    {"%s", {S("\xE9\x80\xFF")}, "\xE9\x80\xFF"},
    {"%c", {I(0xE9)}, "\xE9"},
    // %n stores the count so far and prints nothing
    {"[%d%n", {I(123), N()}, "[123", 4},
    {"%n", {N()}, "", 0},
    {"%-5dx%+05n%d", {I(1), N(), I(2)}, "1    x2", 6},
    // the result, whatever max_count says, except 0
    {"abc%d", {I(5)}, "abc5", kNoCount, -1, 4},
    {"abc%d", {I(5)}, "abc5", kNoCount, 2, 4},
    {"abc%d", {I(5)}, "abc5", kNoCount, -2, 4},
    {"abc%d", {I(5)}, "abc5", kNoCount, 0, 0},
    // fixed point: zeros print as the digit 0 alone, with no sign of their own
    {"%f", {D(0.0)}, "0"},
    {"%f", {D(-0.0)}, "0"},
    {"%.3f", {D(0.0)}, "0"},
    {"%+f", {D(0.0)}, "+0"},
    {"%+f", {D(-0.0)}, "+0"},
    {"%5f", {D(0.0)}, "    0"},
    {"%05f", {D(0.0)}, "00000"},
    // fixed point: subnormals are no zeros, also those whose high word is zero
    {"%f", {D(1e-320)}, "0.000000"},
    {"%f", {D(-1e-320)}, "-0.000000"},
    {"%.0f", {D(-4.9406564584124654e-324)}, "-0."},
    {"%.18f", {D(2.2250738585072009e-308)}, "0.000000000000000000"},
    // fixed point: digits, rounding half away from zero
    {"%f", {D(3.3)}, "3.300000"},
    {"%f", {D(3.3f)}, "3.300000"},
    {"%f", {D(0.7f)}, "0.700000"},
    {"%f", {D(12.34)}, "12.340000"},
    {"%f", {D(1.5)}, "1.500000"},
    {"%f", {D(-0.5)}, "-0.500000"},
    {"%f", {D(-3.75)}, "-3.750000"},
    {"%f", {D(-1e-7)}, "-0.000000"},
    {"%f", {D(1e-7)}, "0.000000"},
    {"%f", {D(5e-7)}, "0.000001"},
    {"%f", {D(123456789.0)}, "123456789.000000"},
    {"%.1f", {D(2.25)}, "2.3"},
    {"%.1f", {D(0.25)}, "0.3"},
    {"%.1f", {D(0.05)}, "0.1"},
    {"%.2f", {D(3.14159)}, "3.14"},
    {"%.2f", {D(1.005)}, "1.00"},
    {"%.3f", {D(0.0005)}, "0.001"},
    {"%.3f", {D(-0.0005)}, "-0.001"},
    {"%.3f", {D(0.4705)}, "0.471"},
    // fixed point: the carry out of the fraction into the integer part
    {"%f", {D(0.9999999)}, "1.000000"},
    {"%f", {D(9.9999996)}, "10.000000"},
    {"%f", {D(-9.9999996)}, "-10.000000"},
    {"%f", {D(0.99999949)}, "0.999999"},
    // fixed point: the integer part saturates at the 32-bit bounds, also after a carry
    {"%f", {D(1e20)}, "2147483647.000000"},
    {"%f", {D(2147483648.0)}, "2147483647.000000"},
    {"%f", {D(2147483647.9999999)}, "2147483647.000000"},
    {"%f", {D(HUGE_VAL)}, "2147483647.000000"},
    {"%f", {D(-1e20)}, "-2147483648.000000"},
    {"%f", {D(-HUGE_VAL)}, "-2147483648.000000"},
    {"%.0f", {D(-2147483648.5)}, "-2147483648."},
    // fixed point: precision 0 keeps the point
    {"%.0f", {D(3.7)}, "4."},
    {"%.0f", {D(3.2)}, "3."},
    {"%.0f", {D(0.5)}, "1."},
    {"%.0f", {D(0.4)}, "0."},
    {"%.0f", {D(-2.5)}, "-3."},
    {"%.f", {D(3.7)}, "4."},
    // fixed point: long precisions, bounded at 18
    {"%.10f", {D(1.0 / 3.0)}, "0.3333333333"},
    {"%.18f", {D(1.0 / 3.0)}, "0.333333333333333240"},
    {"%.19f", {D(1.0 / 3.0)}, "0.333333333333333240"},
    {"%.4294967296f", {D(1.0 / 3.0)}, "0.333333333333333240"},
    {"%.18f", {D(1e-18)}, "0.000000000000000001"},
    {"%.18f", {D(-2147483648.0)}, "-2147483648.000000000000000000"},
    // fixed point: layout
    {"%10.3f", {D(-3.14159)}, "    -3.142"},
    {"%010.2f", {D(-3.14159)}, "-000003.14"},
    {"%-10.2f", {D(3.14159)}, "3.14      "},
    {"% f", {D(2.5)}, " 2.500000"},
    {"%+f", {D(1.25)}, "+1.250000"},
    {"%F", {D(3.3)}, "3.300000"},
    {"%F", {D(-0.5)}, "-0.500000"},
    {"%f%d", {D(1.5), I(2)}, "1.5000002"},
    // NaN prints as nan, laid out like any number
    {"%f", {D(NAN)}, "nan"},
    {"%+6.2F|%-5f|", {D(NAN), D(NAN)}, "  +nan|nan  |"},
};

/* Output of one case: the text (low 8 bits of each callback value) and whether every value the
 * callback got was a signed 8-bit one. */
struct print_output {
    char text[256];
    int32_t len;
    bool overflow;
    bool out_of_byte_range;
    int32_t result;
    int32_t stored_count;
};

inline int print_collect(int c, void* farg)
{
    print_output* out = static_cast<print_output*>(farg);
    if (c < -128 || c > 127) {
        out->out_of_byte_range = true;
    }
    if (out->len < static_cast<int32_t>(sizeof out->text) - 1) {
        out->text[out->len++] = static_cast<char>(c);
        out->text[out->len] = '\0';
    } else {
        out->overflow = true;
    }
    return c;
}

inline int print_into(print_output* out, int max_count, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const int result = _doprint(out, print_collect, max_count, const_cast<char*>(fmt), ap);
    va_end(ap);
    return result;
}

/* Passes the case's arguments, each with its own type, to print_into. */
template <typename... A> inline int print_with_args(print_output* out, const print_case& pc, int i, A... args)
{
    if constexpr (sizeof...(A) < kMaxPrintArgs) {
        if (i < kMaxPrintArgs) {
            const print_arg& arg = pc.args[i];
            switch (arg.kind) {
            case arg_kind::i32:
                return print_with_args(out, pc, i + 1, args..., static_cast<int>(arg.v.i));
            case arg_kind::f64:
                return print_with_args(out, pc, i + 1, args..., arg.v.d);
            case arg_kind::str:
                return print_with_args(out, pc, i + 1, args..., static_cast<const void*>(arg.v.s));
            case arg_kind::addr:
                return print_with_args(
                    out, pc, i + 1, args...,
                    reinterpret_cast<const void*>(static_cast<uintptr_t>(static_cast<uint32_t>(arg.v.i))));
            case arg_kind::count:
                return print_with_args(out, pc, i + 1, args..., static_cast<const void*>(&out->stored_count));
            case arg_kind::none:
                break;
            }
        }
    }
    return print_into(out, pc.max_count, pc.fmt, args...);
}

inline void run_print_case(const print_case& pc, print_output* out)
{
    memset(out, 0, sizeof *out);
    out->stored_count = kNoCount;
    out->result = print_with_args(out, pc, 0);
}

inline int32_t expected_result(const print_case& pc)
{
    return pc.result == kLengthOfText ? static_cast<int32_t>(strlen(pc.expect)) : pc.result;
}

/* ---------------------------------------------------------------------------------------------
 * Scan parser
 */

/* What one destination must hold afterwards; every byte beyond it keeps the fill pattern. */
enum class store_kind : uint8_t { untouched, u8, u16, u32, u64, f32, f64, chars, text };

union scan_value {
    int64_t i;
    double d;
    const char* s;
};

struct scan_expect {
    store_kind kind;
    scan_value v;
};

constexpr scan_expect U8(int64_t v)
{
    return {store_kind::u8, {.i = v}};
}
constexpr scan_expect U16(int64_t v)
{
    return {store_kind::u16, {.i = v}};
}
constexpr scan_expect I32(int64_t v)
{
    return {store_kind::u32, {.i = v}};
}
constexpr scan_expect I64(int64_t v)
{
    return {store_kind::u64, {.i = v}};
}
constexpr scan_expect F32(double v)
{
    return {store_kind::f32, {.d = v}};
}
constexpr scan_expect F64(double v)
{
    return {store_kind::f64, {.d = v}};
}
constexpr scan_expect CHARS(const char* v)
{
    return {store_kind::chars, {.s = v}};
}
constexpr scan_expect TEXT(const char* v)
{
    return {store_kind::text, {.s = v}};
}
constexpr scan_expect UNTOUCHED()
{
    return {store_kind::untouched, {.i = 0}};
}

constexpr int kScanDests = 4;
constexpr int kScanDestSize = 40;
constexpr unsigned char kScanFill = 0xA5;

struct scan_case {
    const char* line;
    const char* format;
    int result;
    scan_expect dest[kScanDests];
};

inline const scan_case kScanCases[] = {
    // decimal fields and white space
    {"123", "%d", 1, {I32(123)}},
    {"  -45 7", "%d %d", 2, {I32(-45), I32(7)}},
    {"1 2", "%d%d", 2, {I32(1), I32(2)}},
    {"\t\n\v\f\r1\r\n2", "%d\t%d", 2, {I32(1), I32(2)}},
    {"1,2", "%d ,%d", 2, {I32(1), I32(2)}},
    {"+7", "%d", 1, {I32(7)}},
    {"12ab", "%d%s", 2, {I32(12), TEXT("ab")}},
    {"2147483647", "%d", 1, {I32(2147483647)}},
    {"2147483648", "%d", 1, {I32(INT32_MIN)}},
    {"4294967301", "%u", 1, {I32(5)}},
    {"-1", "%u", 1, {I32(0xFFFFFFFF)}},
    // the empty line, and lines of white space only
    {"", "%d", -1, {}},
    {"", "", -1, {}},
    {"", "abc", -1, {}},
    {"  ", "%f", 1, {F32(0.0)}},
    {"  ", "%d", 1, {I32(0)}},
    // bases and the 0x prefix
    {"0x1F", "%x", 1, {I32(31)}},
    {"0x1F", "%i", 1, {I32(31)}},
    {"0X1f", "%X", 1, {I32(31)}},
    {"aBc", "%x", 1, {I32(0xABC)}},
    {"017", "%i", 1, {I32(15)}},
    {"17", "%o", 1, {I32(15)}},
    {"9", "%o%d", 2, {I32(0), I32(9)}},
    {"089", "%i%d", 2, {I32(0), I32(89)}},
    {"-010", "%i", 1, {I32(-10)}},
    {"-0x1F", "%x%s", 2, {I32(0), TEXT("x1F")}},
    {"0x", "%x", 1, {I32(0)}},
    {"0xg", "%x%s", 2, {I32(0), TEXT("g")}},
    // widths count the prefix and the sign, and are never overrun
    {"12345", "%3d%d", 2, {I32(123), I32(45)}},
    {"-1234", "%3d%d", 2, {I32(-12), I32(34)}},
    {"-5", "%1d%d", 2, {I32(0), I32(5)}},
    {"0x1F", "%3x%s", 2, {I32(1), TEXT("F")}},
    {"0x1F", "%2x%s", 2, {I32(0), TEXT("1F")}},
    {"0x-5", "%2x%s", 2, {I32(0), TEXT("-5")}},
    {"0x1F", "%1x%s", 2, {I32(0), TEXT("x1F")}},
    {"0x1F", "%1i%s", 2, {I32(0), TEXT("x1F")}},
    {"123", "%05d", 1, {I32(123)}},
    // a field without digits stores 0 and leaves the input behind what it consumed
    {"abc", "%d", 1, {I32(0)}},
    {"abc", "%d%s", 2, {I32(0), TEXT("abc")}},
    {" -x", "%d%s", 2, {I32(0), TEXT("x")}},
    // ordinary characters
    {"x=5", "x=%d", 1, {I32(5)}},
    {"1,2", "%d,%d", 2, {I32(1), I32(2)}},
    {"1;2", "%d,%d", 1, {I32(1)}},
    {"%5", "%%%d", 1, {I32(5)}},
    {"5", "%%%d", 0, {}},
    {"5", "%d,", 1, {I32(5)}},
    {"5", "%dabc %d", 1, {I32(5)}},
    {"5", "%d %", 1, {I32(5)}},
    // destination widths
    {"300", "%hhd", 1, {U8(0x2C)}},
    {"70000", "%hd", 1, {U16(0x1170)}},
    {"-2", "%hhd %hu", 1, {U8(0xFE)}},
    {"-2", "%ld", 1, {I32(-2)}},
    {"-2", "%lld", 1, {I64(-2)}},
    {"4294967295", "%llu", 1, {I64(-1)}},
    {"-2", "%Ld", 1, {I32(-2)}},
    {"1.5", "%f", 1, {F32(1.5)}},
    {"1.5", "%lf", 1, {F32(1.5)}},
    {"1.5", "%hf", 1, {F32(1.5)}},
    {"1.5", "%Lf", 1, {F64(1.5)}},
    {"1 2 3 4", "%a %e %g %G", 4, {F32(1.0), F32(2.0), F32(3.0), F32(4.0)}},
    {"-2.5E1 1e-1 0x1p-2", "%E %F %A", 3, {F32(-25.0), F32(0.1), F32(0.25)}},
    {"1e-1", "%Lg", 1, {F64(0.1)}},
    // floating fields: strtod decides the field, the width is not applied
    {"1.23456", "%3f", 1, {F32(1.23456)}},
    {"  3.25xyz", "%f%s", 2, {F32(3.25), TEXT("xyz")}},
    {"abc", "%f%s", 2, {F32(0.0), TEXT("abc")}},
    {"1 2", "%*f %f", 1, {F32(2.0)}},
    {"inf -INFINITY", "%f %Lf", 2, {F32(HUGE_VAL), F64(-HUGE_VAL)}},
    {"nan", "%f", 1, {I32(0x7FC00000)}},
    // out-of-range floating input is stored as the infinity it overflows to
    {"1e999", "%f", 1, {F32(HUGE_VAL)}},
    {"-1e999", "%Lf", 1, {F64(-HUGE_VAL)}},
    {"1e39", "%f", 1, {F32(HUGE_VAL)}},
    {"1e39", "%Lf", 1, {F64(1e39)}},
    {"1e-999", "%Lf", 1, {F64(0.0)}},
    {"9.9e100 2", "%Lf %d", 2, {F64(9.9e100), I32(2)}},
    // characters: no white space skipped, no terminator, never counted
    {"abc", "%c", 0, {CHARS("a")}},
    {"abc", "%2c", 0, {CHARS("ab")}},
    {" a", "%c", 0, {CHARS(" ")}},
    {"ab", "%5c", 0, {CHARS("ab")}},
    {"abc", "%*c%c", 0, {UNTOUCHED(), CHARS("b")}},
    {"ab5", "%2c%d", 1, {CHARS("ab"), I32(5)}},
    // strings
    {"hello world", "%s %s", 2, {TEXT("hello"), TEXT("world")}},
    {"hello", "%3s%s", 2, {TEXT("hel"), TEXT("lo")}},
    {"5 ", "%d%s", 1, {I32(5)}},
    {"\xA0x\xFF y", "%s", 1, {TEXT("\xA0x\xFF")}},
    // suppression
    {"12 34", "%*d %d", 1, {I32(34)}},
    {"12 34", "%*s %d", 1, {UNTOUCHED(), I32(34)}},
    {"12", "%5*d", 0, {}},
    {"12", "%*5d", 0, {}},
    {"12", "%*ld", 0, {}},
    // invalid directives and formats ending inside one
    {"12", "%", 0, {}},
    {"12", "%q", 0, {}},
    {"12", "%**d", 0, {}},
    {"12", "%hld", 0, {}},
    {"12", "%hhhd", 0, {}},
    {"12", "%lLd", 0, {}},
    {"12", "%5", 0, {}},
    {"12", "%5h", 0, {}},
    {"12", "% d", 0, {}},
    {"12", "%5h5d", 0, {}},
    {"12", "%n", 0, {}},
    {"12", "%p", 0, {}},
    {"12", "%[0-9]", 0, {}},
    {"12", "%-d", 0, {}},
    {"1 2", "%d %q %d", 1, {I32(1)}},
    // formats without conversions
    {"12", "   ", 0, {}},
    {"12", "", 0, {}},
};

struct scan_output {
    int result;
    alignas(8) unsigned char dest[kScanDests][kScanDestSize];
};

inline int scan_into(const char* line, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    const int result = scan_prv(line, const_cast<char*>(format), ap);
    va_end(ap);
    return result;
}

inline void run_scan_case(const scan_case& sc, scan_output* out)
{
    memset(out->dest, kScanFill, sizeof out->dest);
    out->result = scan_into(sc.line, sc.format, static_cast<void*>(out->dest[0]), static_cast<void*>(out->dest[1]),
                            static_cast<void*>(out->dest[2]), static_cast<void*>(out->dest[3]));
}

/* The bytes a destination must hold, followed by the fill pattern up to its end. */
inline void expected_dest(const scan_expect& e, unsigned char* bytes)
{
    memset(bytes, kScanFill, kScanDestSize);
    switch (e.kind) {
    case store_kind::untouched:
        break;
    case store_kind::u8:
        bytes[0] = static_cast<uint8_t>(e.v.i);
        break;
    case store_kind::u16: {
        const uint16_t u16 = static_cast<uint16_t>(e.v.i);
        memcpy(bytes, &u16, sizeof u16);
        break;
    }
    case store_kind::u32: {
        const uint32_t u32 = static_cast<uint32_t>(e.v.i);
        memcpy(bytes, &u32, sizeof u32);
        break;
    }
    case store_kind::u64:
        memcpy(bytes, &e.v.i, sizeof e.v.i);
        break;
    case store_kind::f32: {
        const float f32 = static_cast<float>(e.v.d);
        memcpy(bytes, &f32, sizeof f32);
        break;
    }
    case store_kind::f64:
        memcpy(bytes, &e.v.d, sizeof e.v.d);
        break;
    case store_kind::chars:
        memcpy(bytes, e.v.s, strlen(e.v.s));
        break;
    case store_kind::text:
        memcpy(bytes, e.v.s, strlen(e.v.s) + 1);
        break;
    }
}

} // namespace print_scan_cases

#endif /* PRINT_SCAN_CASES_H */
