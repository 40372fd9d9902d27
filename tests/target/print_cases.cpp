/*
 * The print formatter's case table on the chip: every row's arguments go through the chip's
 * variadic calling convention (doubles in aligned register pairs or stack slots) into _doprint,
 * which must give the row's text, result and %n count, handing its callback signed 8-bit values
 * only. One check per row, named by its index and format.
 */
#include <string.h>

#include "../common/print_scan_cases.h"
#include "report.h"
#include "report_text.h"

using namespace print_scan_cases;

namespace {

print_output s_out;
report_text s_check;

void add_count(const char* what, int32_t count)
{
    s_check.add(what);
    if (count == kNoCount) {
        s_check.add("none");
    } else {
        s_check.add_decimal(count);
    }
}

void check_row(uint32_t row, const print_case& pc)
{
    run_print_case(pc, &s_out);
    s_check.clear().add("print ").add_decimal(static_cast<int32_t>(row)).add(" ");
    s_check.add_quoted(pc.fmt, strlen(pc.fmt));
    bool ok = true;
    const size_t expectLen = strlen(pc.expect);
    if (s_out.overflow || static_cast<size_t>(s_out.len) != expectLen ||
        memcmp(s_out.text, pc.expect, expectLen) != 0) {
        ok = false;
        s_check.add(": text ").add_quoted(s_out.text, static_cast<size_t>(s_out.len));
        s_check.add(s_out.overflow ? "... (overflow)" : "").add(" expected ").add_quoted(pc.expect, expectLen);
    }
    if (s_out.result != expected_result(pc)) {
        ok = false;
        s_check.add(": result ").add_decimal(s_out.result).add(" expected ").add_decimal(expected_result(pc));
    }
    if (s_out.out_of_byte_range) {
        ok = false;
        s_check.add(": a callback value outside -128..127");
    }
    if (s_out.stored_count != pc.stored_count) {
        ok = false;
        add_count(": count ", s_out.stored_count);
        add_count(" expected ", pc.stored_count);
    }
    report_check(s_check.c_str(), ok);
}

} // namespace

int main(void)
{
    report_open();
    uint32_t row = 0;
    for (const print_case& pc : kPrintCases) {
        check_row(row++, pc);
    }
    report_done();
    return 0;
}
