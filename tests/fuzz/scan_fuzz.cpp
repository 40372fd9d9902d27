// Fuzz target of the scan parser: any format and any line. The input is the format, a NUL, then
// the line (up to the next NUL). Each string sits in a heap block that ends at its NUL, and every
// destination is a heap block just large enough for the largest store the line allows (8 bytes for
// a number, the line's length and a NUL for %s), so any access out of bounds is caught.
//
// A format takes at most one destination per '%'; formats with more '%' than there are
// destinations are skipped.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "print_scan.h"

namespace {

constexpr size_t kDests = 64;

int scan_args(const char* line, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    const int result = scan_prv(line, const_cast<char*>(format), ap);
    va_end(ap);
    return result;
}

char* copy_string(const uint8_t* data, size_t size, size_t* len)
{
    *len = strnlen(reinterpret_cast<const char*>(data), size);
    char* s = static_cast<char*>(malloc(*len + 1));
    memcpy(s, data, *len);
    s[*len] = '\0';
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t format_len;
    char* format = copy_string(data, size, &format_len);
    const size_t rest = format_len < size ? format_len + 1 : size;
    size_t line_len;
    char* line = copy_string(data + rest, size - rest, &line_len);
    const size_t percents = static_cast<size_t>(std::count(format, format + format_len, '%'));
    if (percents <= kDests) {
        void* d[kDests];
        for (void*& p : d) {
            p = malloc(std::max<size_t>(8, line_len + 1));
        }
        // clang-format off
#define DESTS8(i) d[i], d[i + 1], d[i + 2], d[i + 3], d[i + 4], d[i + 5], d[i + 6], d[i + 7]
        const int result = scan_args(line, format, DESTS8(0), DESTS8(8), DESTS8(16), DESTS8(24),
                                     DESTS8(32), DESTS8(40), DESTS8(48), DESTS8(56));
#undef DESTS8
        // clang-format on
        static_assert(kDests == 64, "every destination is passed");
        if (result < -1 || result > static_cast<int>(percents) || (result == -1) != (line_len == 0)) {
            abort(); // -1 only for the empty line, else at most one stored value per '%'
        }
        for (void* p : d) {
            free(p);
        }
    }
    free(line);
    free(format);
    return 0;
}
