/*
 * The scan parser's case table on the chip: scan_prv with the chip's strtod, its soft-float
 * narrowing to float and its 32-bit long must store every row's values byte for byte into
 * destinations filled with 0xA5, and return the row's count. One check per row, named by its
 * index, line and format; a failing row shows the differing bytes of each destination.
 */
#include <string.h>

#include "../common/print_scan_cases.h"
#include "report.h"
#include "report_text.h"

using namespace print_scan_cases;

namespace {

scan_output s_out;
unsigned char s_expected[kScanDestSize];
report_text s_check;

/* The bytes of destination d from the first to the last one that differs from the expected ones. */
void add_difference(int d, size_t first, size_t last)
{
    s_check.add(": destination ").add_decimal(d).add(" bytes ").add_decimal(static_cast<int32_t>(first));
    s_check.add("-").add_decimal(static_cast<int32_t>(last)).add(" ");
    s_check.add_bytes(s_out.dest[d] + first, last - first + 1).add(" expected ");
    s_check.add_bytes(s_expected + first, last - first + 1);
}

/* Compares destination d with s_expected; false, with the difference added, if they differ. */
bool check_dest(int d)
{
    size_t first = 0;
    while (first < kScanDestSize && s_out.dest[d][first] == s_expected[first]) {
        ++first;
    }
    if (first == kScanDestSize) {
        return true;
    }
    size_t last = kScanDestSize - 1;
    while (s_out.dest[d][last] == s_expected[last]) {
        --last;
    }
    add_difference(d, first, last);
    return false;
}

void check_row(uint32_t row, const scan_case& sc)
{
    run_scan_case(sc, &s_out);
    s_check.clear().add("scan ").add_decimal(static_cast<int32_t>(row)).add(" ");
    s_check.add_quoted(sc.line, strlen(sc.line)).add(" ").add_quoted(sc.format, strlen(sc.format));
    bool ok = true;
    if (s_out.result != sc.result) {
        ok = false;
        s_check.add(": result ").add_decimal(s_out.result).add(" expected ").add_decimal(sc.result);
    }
    for (int d = 0; d < kScanDests; ++d) {
        expected_dest(sc.dest[d], s_expected);
        ok = check_dest(d) && ok;
    }
    report_check(s_check.c_str(), ok);
}

} // namespace

int main(void)
{
    report_open();
    uint32_t row = 0;
    for (const scan_case& sc : kScanCases) {
        check_row(row++, sc);
    }
    report_done();
    return 0;
}
