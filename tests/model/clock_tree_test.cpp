// The clock tree computed from the SIM, MCG and OSC registers: LIRC dividers, the HIRC offered to
// peripherals, the OSC0 external reference and the LPUART0 clock selection.
#include <gtest/gtest.h>

#include "device.h"

using mulcon::model::ClockGenerator;
using mulcon::model::Device;

namespace {

constexpr uint32_t kSopt2 = 0x40048004u;
constexpr uint32_t kClkdiv1 = 0x40048044u;
constexpr uint32_t kC1 = 0x40064000u;
constexpr uint32_t kC2 = 0x40064001u;
constexpr uint32_t kSc = 0x40064008u;
constexpr uint32_t kMc = 0x40064018u;
constexpr uint32_t kOscCr = 0x40065000u;

class ClockTreeTest : public ::testing::Test {
  protected:
    void write(uint32_t address, uint32_t width, uint32_t value)
    {
        ASSERT_FALSE(device.bus().write(address, width, value).fault);
    }
    void settle() { device.timeline().advanceBy(ClockGenerator::kOscStartDelay + ClockGenerator::kSwitchDelay); }
    const mulcon::model::ClockTree& clocks() { return device.clocks(); }

    Device device;
};

TEST_F(ClockTreeTest, LircDividersShiftAndOnlyTheFirstFeedsMcgoutclk)
{
    write(kC2, 8, 0x00); // 2 MHz
    write(kSc, 8, 0x0E); // FCRDIV 7
    write(kMc, 8, 0x07); // LIRC_DIV2 7
    EXPECT_EQ(clocks().lirc(), 2000000u) << "running as the source with IRCLKEN clear";
    EXPECT_EQ(clocks().mcgIrClk(), 122u);
    EXPECT_EQ(clocks().mcgOutClk(), 15625u);

    write(kC1, 8, 0x00); // HIRC; LIRC not enabled
    settle();
    EXPECT_EQ(clocks().lirc(), 0u);
    EXPECT_EQ(clocks().mcgIrClk(), 0u);
    EXPECT_EQ(clocks().mcgOutClk(), 48000000u);
}

TEST_F(ClockTreeTest, CoreAndSystickClocksDivideMcgoutclk)
{
    write(kC1, 8, 0x00);
    settle();
    write(kClkdiv1, 32, 0xF0000000u); // OUTDIV1 15
    EXPECT_EQ(clocks().coreClock(), 3000000u);
    EXPECT_EQ(clocks().systickClock(true), 3000000u);
    EXPECT_EQ(clocks().systickClock(false), 187500u);
}

TEST_F(ClockTreeTest, HircReachesPeripheralsOnlyWhileItRuns)
{
    write(kSopt2, 32, 1u << 26); // LPUART0 from IRC48M
    EXPECT_EQ(clocks().mcgPClk(), 0u) << "LIRC source, HIRCEN clear: HIRC stopped";
    EXPECT_EQ(clocks().lpuart0Clock(), 0u);
    write(kMc, 8, 0x80); // HIRCEN
    EXPECT_EQ(clocks().lpuart0Clock(), 48000000u);
    write(kMc, 8, 0x00);
    write(kC1, 8, 0x00); // HIRC as the source keeps it running
    settle();
    EXPECT_EQ(clocks().lpuart0Clock(), 48000000u);
}

TEST_F(ClockTreeTest, Osc0ReferenceNeedsItsEnableAndARunningCrystal)
{
    write(kSopt2, 32, 2u << 26); // LPUART0 from OSC0ERCLK
    write(kC2, 8, 0x04);         // crystal
    write(kOscCr, 8, 0x80);      // ERCLKEN
    EXPECT_EQ(clocks().lpuart0Clock(), 0u) << "crystal not started";
    settle();
    EXPECT_EQ(clocks().lpuart0Clock(), 32768u);
    write(kOscCr, 8, 0x00);
    EXPECT_EQ(clocks().osc0ErClk(), 0u);

    write(kC2, 8, 0x00); // clock input: there at once
    write(kOscCr, 8, 0x80);
    EXPECT_EQ(clocks().osc0ErClk(), 32768u);
}

TEST_F(ClockTreeTest, Lpuart0ClockFollowsItsSelection)
{
    write(kC2, 8, 0x01);                                // LIRC 8 MHz, the reset source
    write(kSc, 8, 0x02);                                // MCGIRCLK 4 MHz
    const uint32_t expected[] = {0u, 0u, 0u, 4000000u}; // none, IRC48M with HIRC stopped, OSC0 off, MCGIRCLK
    for (uint32_t src = 0; src < 4; ++src) {
        write(kSopt2, 32, src << 26);
        EXPECT_EQ(clocks().lpuart0Clock(), expected[src]) << "LPUART0SRC " << src;
    }
}

} // namespace
