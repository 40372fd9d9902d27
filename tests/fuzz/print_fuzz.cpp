// Fuzz target of the print formatter: any format, with arguments the formatter can always use.
// The input is the format, then, behind its NUL, the bits of eight doubles and one byte whose low
// five bits make the pointers in the integer registers NULL.
//
// A format takes at most one argument per '%', and the x86-64 calling convention hands variadic
// arguments over in two register files and one shared stack area. The eight doubles fill the
// floating registers; every other slot, in registers or on the stack, holds NULL or a pointer to
// its own 8-byte heap buffer that is a NUL-terminated string (for %s) with room for the 4-byte
// count of %n. Integer conversions read such a slot as a number, a double beyond the eighth reads
// a pointer's bits; both are harmless. Formats with more '%' than there are stack slots are
// skipped.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "print_scan.h"

#if !defined(__x86_64__)
#error "the argument layout of this harness is that of x86-64"
#endif

namespace {

constexpr size_t kPointerSlots = 5 + 64; // five integer registers after fmt, then the stack
constexpr size_t kMaxPercents = 64;
// Padding is streamed, so a width of billions is correct but takes billions of callback calls.
constexpr size_t kMaxDigitRun = 5;

struct sink {
    int32_t calls;
};

int collect(int c, void* farg)
{
    if (c < -128 || c > 127) {
        abort(); // the callback must get the byte as a signed 8-bit value
    }
    ++static_cast<sink*>(farg)->calls;
    return c;
}

int print_args(sink* s, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    const int result = _doprint(s, collect, -1, const_cast<char*>(fmt), ap);
    va_end(ap);
    return result;
}

bool servable(const char* fmt)
{
    size_t percents = 0;
    size_t digit_run = 0;
    for (const char* p = fmt; *p != '\0'; ++p) {
        percents += *p == '%';
        digit_run = (*p >= '0' && *p <= '9') ? digit_run + 1 : 0;
        if (percents > kMaxPercents || digit_run > kMaxDigitRun) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The format ends at the block's end, so any read past its NUL is out of bounds.
    const size_t len = strnlen(reinterpret_cast<const char*>(data), size);
    char* fmt = static_cast<char*>(malloc(len + 1));
    memcpy(fmt, data, len);
    fmt[len] = '\0';
    if (!servable(fmt)) {
        free(fmt);
        return 0;
    }
    double reals[8] = {0.5, -1.5, 1e300, -0.0, 3.3, 1.0 / 3.0, 2147483648.0, 1e-7};
    const size_t tail = size - (len < size ? len + 1 : size);
    memcpy(reals, data + size - tail, tail < sizeof reals ? tail : sizeof reals);
    const uint8_t nulls = tail > sizeof reals ? data[size - tail + sizeof reals] : 0;
    char* owned[kPointerSlots];
    char* slot[kPointerSlots];
    for (size_t i = 0; i < kPointerSlots; ++i) {
        owned[i] = static_cast<char*>(malloc(8));
        memcpy(owned[i], "str\0str", 8);
        slot[i] = i < 5 && ((nulls >> i) & 1) != 0 ? nullptr : owned[i];
    }
    sink s = {0};
    // clang-format off
#define SLOTS8(i) slot[i], slot[i + 1], slot[i + 2], slot[i + 3], slot[i + 4], slot[i + 5], slot[i + 6], slot[i + 7]
    const int result = print_args(&s, fmt, reals[0], reals[1], reals[2], reals[3], reals[4], reals[5],
                                  reals[6], reals[7], slot[0], slot[1], slot[2], slot[3], slot[4],
                                  SLOTS8(5), SLOTS8(13), SLOTS8(21), SLOTS8(29), SLOTS8(37), SLOTS8(45),
                                  SLOTS8(53), SLOTS8(61));
#undef SLOTS8
    // clang-format on
    static_assert(kPointerSlots == 69, "every slot is passed");
    if (result != s.calls) {
        abort(); // the result counts every character handed to the callback
    }
    for (char* p : owned) {
        free(p);
    }
    free(fmt);
    return 0;
}
