/*
 * The calculator's integer float product against the chip's own software float multiply, bit for
 * bit: every pair of special operands (zeros, subnormals, infinities, quiet and signalling NaNs of
 * both signs and several payloads), and every pair of exponents, with significands at their edges
 * taken in turn.
 * One check per first special operand and per sixteen first exponents; a failing check names the
 * first pair that differs.
 */
#include <stdint.h>

#include "float_product.h"
#include "report.h"
#include "report_text.h"

namespace {

report_text s_check;

/* Operands come from memory the compiler cannot see through, so each product is the run-time
 * library's multiply. */
volatile uint32_t s_x;
volatile uint32_t s_y;

uint32_t chip_product(uint32_t x, uint32_t y)
{
    s_x = x;
    s_y = y;
    return float_bits(float_of_bits(s_x) * float_of_bits(s_y));
}

uint32_t our_product(uint32_t x, uint32_t y)
{
    return float_bits(float_product(float_of_bits(x), float_of_bits(y)));
}

/* True when the two agree; otherwise the check's name gets the pair and both results. */
bool agree(uint32_t x, uint32_t y)
{
    const uint32_t expected = chip_product(x, y);
    const uint32_t got = our_product(x, y);
    if (expected == got) {
        return true;
    }
    s_check.add(": ").add_hex64(x).add(" * ").add_hex64(y).add(" gives ").add_hex64(got);
    s_check.add(", the multiply ").add_hex64(expected);
    return false;
}

const uint32_t kSpecial[] = {
    0x00000000, 0x80000000, 0x00000001, 0x807FFFFF, 0x00800000, 0x3F800000, 0xC0400000, 0x7F7FFFFF,
    0x7F800000, 0xFF800000, 0x7FC00000, 0xFFC00001, 0x7FFFFFFF, 0x7F800001, 0xFFA00000, 0x7FBFFFFF,
};

void check_special(void)
{
    for (uint32_t x : kSpecial) {
        s_check.clear().add("special ").add_hex64(x).add(" times each special");
        bool ok = true;
        for (uint32_t i = 0; ok && i < sizeof kSpecial / sizeof kSpecial[0]; ++i) {
            ok = agree(x, kSpecial[i]);
        }
        report_check(s_check.c_str(), ok);
    }
}

void check_exponent_pairs(void)
{
    const uint32_t kSignificandsX[] = {0x000000, 0x000001, 0x400000, 0x7FFFFF};
    const uint32_t kSignificandsY[] = {0x000000, 0x7FFFFF, 0x2AAAAB, 0x000003};
    for (uint32_t first = 0; first < 256; first += 16) {
        s_check.clear().add("exponents ").add_decimal(static_cast<int32_t>(first)).add(" to ");
        s_check.add_decimal(static_cast<int32_t>(first + 15)).add(" times every exponent");
        bool ok = true;
        for (uint32_t ex = first; ok && ex < first + 16; ++ex) {
            for (uint32_t ey = 0; ok && ey < 256; ++ey) {
                /* the sixteen significand pairs in turn */
                const uint32_t x = (ex << 23) | kSignificandsX[ey & 3u];
                ok = agree(x, ((ey & 1u) << 31) | (ey << 23) | kSignificandsY[(ex + (ey >> 2)) & 3u]);
            }
        }
        report_check(s_check.c_str(), ok);
    }
}

} // namespace

int main(void)
{
    report_open();
    check_special();
    check_exponent_pairs();
    report_done();
    return 0;
}
