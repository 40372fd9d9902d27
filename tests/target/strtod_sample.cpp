/*
 * The system's strtod on the chip against the sample of correctly rounded conversions
 * (tests/data/parse-number-fxx/target-sample.txt, compiled in by strtod_sample_lines.cmake): each
 * line's text must convert to the bits of its F64 column and be consumed whole. One check per
 * group of lines; a line that fails is its own check, named by its line number in the file.
 */
#include <stdlib.h>
#include <string.h>

#include "report.h"
#include "report_text.h"
#include "strtod_sample_lines.h"
#include "zmt_strtod.h"

namespace {

constexpr uint32_t kLines = sizeof strtod_sample::kBits / sizeof strtod_sample::kBits[0];
constexpr uint32_t kGroup = 32;
constexpr size_t kShownText = 40; /* of a failing line's text */

constexpr uint32_t count_texts()
{
    uint32_t n = 0;
    for (char c : strtod_sample::kTexts) {
        n += c == '\0' ? 1u : 0u;
    }
    return n - 1; /* the array's own terminator */
}
static_assert(count_texts() == kLines, "one text per line");

report_text s_check;

uint64_t bits_of(double value)
{
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

/* Checks the line (numbered from 1) whose text starts at text; true if it converts right. */
bool check_line(uint32_t line, const char* text)
{
    char* end = nullptr;
    const uint64_t bits = bits_of(strtod(text, &end));
    const uint64_t expected = strtod_sample::kBits[line - 1];
    const size_t length = strlen(text);
    if (bits == expected && end == text + length) {
        return true;
    }
    s_check.clear().add("line ").add_decimal(static_cast<int32_t>(line)).add(" ");
    s_check.add_quoted(text, length < kShownText ? length : kShownText).add(length > kShownText ? "..." : "");
    s_check.add(": ").add_hex64(bits).add(" expected ").add_hex64(expected);
    if (end != text + length) {
        s_check.add(", stopped after ").add_decimal(static_cast<int32_t>(end - text)).add(" characters");
    }
    report_check(s_check.c_str(), false);
    return false;
}

/* The check of lines first to last, when all of them passed. */
void report_group(uint32_t first, uint32_t last)
{
    s_check.clear().add("lines ").add_decimal(static_cast<int32_t>(first)).add("-");
    report_check(s_check.add_decimal(static_cast<int32_t>(last)).c_str(), true);
}

void check_lines(void)
{
    const char* text = strtod_sample::kTexts;
    uint32_t groupFirst = 1;
    bool groupOk = true;
    for (uint32_t line = 1; line <= kLines; ++line) {
        groupOk = check_line(line, text) && groupOk;
        text += strlen(text) + 1;
        if (line % kGroup == 0 || line == kLines) {
            if (groupOk) {
                report_group(groupFirst, line);
            }
            groupFirst = line + 1;
            groupOk = true;
        }
    }
}

} // namespace

int main(void)
{
    report_open();
    report_check("strtod_is_zmt_strtod", &strtod == &zmt_strtod);
    check_lines();
    report_done();
    return 0;
}
