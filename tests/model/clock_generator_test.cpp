// MCG-Lite model at register level with virtual time: S.CLKST following C1.CLKS, the OSC0 start-up
// behind S.OSCINIT0, and the guest error for a LIRC frequency change under load.
#include <gtest/gtest.h>

#include "device.h"

using mulcon::model::ClockGenerator;
using mulcon::model::Device;

namespace {

constexpr uint32_t kC1 = 0x40064000u;
constexpr uint32_t kC2 = 0x40064001u;
constexpr uint32_t kS = 0x40064006u;
constexpr uint32_t kOscCr = 0x40065000u;

class ClockGeneratorTest : public ::testing::Test {
  protected:
    void write(uint32_t address, uint32_t value) { ASSERT_FALSE(device.bus().write(address, 8, value).fault); }
    uint32_t clkst() { return (device.bus().read(kS, 8).value >> 2) & 3u; }
    uint32_t oscinit0() { return (device.bus().read(kS, 8).value >> 1) & 1u; }
    void advance(mulcon::model::Cycles cycles) { device.timeline().advanceBy(cycles); }

    Device device;
};

TEST_F(ClockGeneratorTest, ClkstFollowsClksAfterTheSwitchDelay)
{
    ASSERT_EQ(clkst(), 1u) << "out of reset the LIRC drives MCGOUTCLK";
    write(kC1, 0x00); // HIRC
    EXPECT_EQ(clkst(), 1u);
    advance(ClockGenerator::kSwitchDelay - 1);
    EXPECT_EQ(clkst(), 1u);
    advance(1);
    EXPECT_EQ(clkst(), 0u);
    write(kC1, 0x40);
    advance(ClockGenerator::kSwitchDelay);
    EXPECT_EQ(clkst(), 1u);
}

TEST_F(ClockGeneratorTest, ClkstWaitsForTheCrystalWhenTheOscillatorIsTheReference)
{
    write(kC2, 0x04); // EREFS0: crystal oscillator
    write(kC1, 0x80); // EXT requested: the oscillator starts
    advance(ClockGenerator::kSwitchDelay);
    EXPECT_EQ(clkst(), 1u) << "no switch before the crystal runs";
    EXPECT_EQ(oscinit0(), 0u);
    advance(ClockGenerator::kOscStartDelay - ClockGenerator::kSwitchDelay);
    EXPECT_EQ(oscinit0(), 1u);
    advance(ClockGenerator::kSwitchDelay);
    EXPECT_EQ(clkst(), 2u);
}

TEST_F(ClockGeneratorTest, ClkstTakesAClockInputWithoutTheOscillator)
{
    write(kC2, 0x00); // EREFS0: external clock input
    write(kC1, 0x80);
    advance(ClockGenerator::kSwitchDelay);
    EXPECT_EQ(clkst(), 2u);
    advance(ClockGenerator::kOscStartDelay);
    EXPECT_EQ(oscinit0(), 0u) << "no oscillator runs for a clock input";
}

TEST_F(ClockGeneratorTest, OscillatorRunsWhileTheExternalReferenceEnableRequestsIt)
{
    write(kC2, 0x04);
    ASSERT_FALSE(device.bus().write(kOscCr, 8, 0x80).fault); // ERCLKEN
    advance(ClockGenerator::kOscStartDelay);
    EXPECT_EQ(oscinit0(), 1u);
    ASSERT_FALSE(device.bus().write(kOscCr, 8, 0x00).fault);
    EXPECT_EQ(oscinit0(), 0u) << "stops at once when nothing requests it";
}

TEST_F(ClockGeneratorTest, ReportsAnIrcsChangeWhileTheLircDrivesMcgoutclk)
{
    write(kC2, 0x01); // IRCS unchanged (8 MHz): fine
    EXPECT_TRUE(device.guestErrors().empty());
    write(kC2, 0x00); // 2 MHz under load
    ASSERT_EQ(device.guestErrors().size(), 1u);
    EXPECT_NE(device.guestErrors()[0].find("IRCS"), std::string::npos);

    write(kC1, 0x00);
    advance(ClockGenerator::kSwitchDelay);
    write(kC2, 0x01); // from HIRC: fine
    EXPECT_EQ(device.guestErrors().size(), 1u);
}

} // namespace
