// The fixed-point conversion of %f as the formatter's algorithm states it, in plain double
// arithmetic: the formatter's former implementation, kept as the reference of its integer one.
#ifndef FIXED_POINT_REFERENCE_H
#define FIXED_POINT_REFERENCE_H

#include <cmath>
#include <cstdint>
#include <string>

#include "print_scan.h"

namespace fixed_point_reference {

// What "%.<precision>f" prints for r (precisions above PRINTF_MAX_PRECISION print that many): the
// sign, then the integer digits, the point and the fraction digits; a zero prints as "0", a NaN as
// "nan".
inline std::string text(double r, uint32_t precision)
{
    if (std::isnan(r)) {
        return "nan";
    }
    if (r == 0.0) {
        return "0";
    }
    const uint32_t p = precision > PRINTF_MAX_PRECISION ? PRINTF_MAX_PRECISION : precision;
    double intpart;
    double fractpart = std::modf(r, &intpart);
    int64_t unit = 1;
    for (uint32_t i = 0; i < p; ++i) {
        fractpart *= 10.0;
        unit *= 10;
    }
    double fa = r >= 0.0 ? fractpart + 0.5 : fractpart - 0.5;
    const int64_t t = static_cast<int64_t>(fa);
    if (t >= unit || t <= -unit) {
        intpart += r >= 0.0 ? 1.0 : -1.0;
    }
    std::string fraction(p, '?'); // filled from its least significant digit
    for (uint32_t i = 1; i <= p; ++i) {
        const double fb = fa / 10.0;
        const int64_t q = static_cast<int64_t>(fb);
        const int32_t c = static_cast<int32_t>(fa - static_cast<double>(q * 10));
        fraction[p - i] = static_cast<char>('0' + (c < 0 ? -c : c));
        fa = fb;
    }
    int32_t a;
    if (std::fabs(intpart) >= 2147483648.0) {
        a = intpart < 0.0 ? INT32_MIN : INT32_MAX;
    } else {
        a = static_cast<int32_t>(intpart);
    }
    const int64_t magnitude = a < 0 ? -static_cast<int64_t>(a) : a;
    return (r < 0.0 ? "-" : "") + std::to_string(magnitude) + "." + fraction;
}

} // namespace fixed_point_reference

#endif // FIXED_POINT_REFERENCE_H
