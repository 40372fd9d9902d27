// One character at bit level, for the framings BAUD and CTRL can select.
#include <gtest/gtest.h>

#include "line_waveform.h"

using mulcon::model::FrameFormat;
using mulcon::trace::characterBits;

namespace {

struct Case {
    const char* what;
    FrameFormat format;
    uint16_t data;
    const char* bits; // line levels, first bit first
};

const Case kCases[] = {
    {"8N1 'A'", {8, false, false, 1}, 0x41, "0100000101"},
    {"8N1 0x00", {8, false, false, 1}, 0x00, "0000000001"},
    {"8N1 0xFF", {8, false, false, 1}, 0xFF, "0111111111"},
    {"8N2", {8, false, false, 2}, 0x41, "01000001011"},
    {"8 bits with even parity: 7 data bits, parity in bit 8", {8, true, false, 1}, 0x41, "0100000101"},
    {"8 bits with odd parity", {8, true, true, 1}, 0x41, "0100000111"},
    {"7 data bits drop bit 7", {8, true, false, 1}, 0xC1, "0100000101"},
    {"9 bits with even parity: 8 data bits",
     {9, true, false, 1},
     0x07,
     "011100000"
     "11"},
    {"9 bits with odd parity",
     {9, true, true, 1},
     0x07,
     "011100000"
     "01"},
    {"9 bits without parity", {9, false, false, 1}, 0x101, "01000000011"},
    {"10 bits without parity, 2 stop bits", {10, false, false, 2}, 0x3FF, "0111111111111"},
};

class CharacterBitsTest : public ::testing::TestWithParam<Case> {};

TEST_P(CharacterBitsTest, LevelsPerBit)
{
    const Case& c = GetParam();
    std::string levels;
    for (bool bit : characterBits(c.format, c.data)) {
        levels += bit ? '1' : '0';
    }
    EXPECT_EQ(levels, c.bits) << c.what;
    EXPECT_EQ(levels.size(), c.format.bits()) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Framings, CharacterBitsTest, ::testing::ValuesIn(kCases));

} // namespace
