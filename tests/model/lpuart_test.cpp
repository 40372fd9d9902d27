// LPUART0 at register level in virtual time: character times, the transmit buffer, overrun and the
// two input timings.
#include <gtest/gtest.h>

#include <vector>

#include "device.h"

namespace {

using mulcon::model::Cycles;
using mulcon::model::InputTiming;

constexpr uint32_t kBaud = 0x40054000u;
constexpr uint32_t kStat = 0x40054004u;
constexpr uint32_t kCtrl = 0x40054008u;
constexpr uint32_t kData = 0x4005400Cu;
constexpr uint32_t kOr = 1u << 19;
constexpr uint32_t kRdrf = 1u << 21;
constexpr uint32_t kTc = 1u << 22;
constexpr uint32_t kTdre = 1u << 23;
constexpr uint32_t kTe = 1u << 19;
constexpr uint32_t kRe = 1u << 18;
// The core at its reset clock of 4 MHz, the LPUART at 48 MHz / (26 x 96): 208 core cycles a bit.
constexpr Cycles kBit = 208;

class LpuartTest : public testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(device.bus().write(0x40064018u, 8, 0x80).fault); // MCG MC: HIRC on
        write(0x40048038u, 1u << 20);                                 // SIM SCGC5: LPUART0 gate on
        write(0x40048004u, 1u << 26);                                 // SIM SOPT2: LPUART0 from the 48 MHz HIRC
        write(kBaud, (25u << 24) | 96u);
        device.lpuart0().setTransmitSink([this](uint8_t b) { sent.push_back(b); });
    }
    uint32_t read(uint32_t address) { return device.bus().read(address, 32).value; }
    void write(uint32_t address, uint32_t value) { ASSERT_FALSE(device.bus().write(address, 32, value).fault); }
    void advance(Cycles cycles) { device.timeline().advanceBy(cycles); }
    void queue(const std::vector<uint8_t>& bytes) { device.lpuart0().queueInput(bytes.data(), bytes.size()); }

    mulcon::model::Device device;
    std::vector<uint8_t> sent;
};

TEST_F(LpuartTest, EffectiveRateComesFromTheClockAndBaud)
{
    EXPECT_NEAR(device.lpuart0().effectiveBaud(), 48e6 / (26 * 96), 1e-6);
    write(0x40048004u, 0); // no clock selected
    EXPECT_EQ(device.lpuart0().effectiveBaud(), 0.0);
}

struct FrameCase {
    uint32_t ctrl; // M (bit 4) and PE (bit 1)
    uint32_t baud; // SBNS (bit 13) and M10 (bit 29)
    Cycles bits;
};

class LpuartFrames : public LpuartTest, public testing::WithParamInterface<FrameCase> {};

TEST_P(LpuartFrames, ACharacterTakesItsBitsAtTheLineRate)
{
    const FrameCase& c = GetParam();
    write(kBaud, (25u << 24) | 96u | c.baud);
    write(kCtrl, kTe | c.ctrl);
    write(kData, 'x');
    EXPECT_EQ(read(kStat) & kTc, 0u);
    advance(c.bits * kBit - 1);
    EXPECT_EQ(read(kStat) & kTc, 0u);
    EXPECT_TRUE(sent.empty());
    advance(1);
    EXPECT_EQ(read(kStat) & kTc, kTc);
    EXPECT_EQ(sent, std::vector<uint8_t>{'x'});
}

INSTANTIATE_TEST_SUITE_P(Formats, LpuartFrames,
                         testing::Values(FrameCase{0, 0, 10},        // 8N1
                                         FrameCase{1u << 1, 0, 10},  // parity replaces a data bit
                                         FrameCase{0, 1u << 13, 11}, // two stop bits
                                         FrameCase{1u << 4, 0, 11},  // 9 data bits
                                         FrameCase{0, 1u << 29, 12}, // 10 data bits
                                         FrameCase{1u << 4, 1u << 13, 12}));

TEST_F(LpuartTest, TdreFollowsTheBufferInFrontOfTheShifter)
{
    write(kCtrl, kTe);
    write(kData, 'a');
    EXPECT_EQ(read(kStat) & kTdre, kTdre) << "the first character moved on to the shifter";
    write(kData, 'b');
    EXPECT_EQ(read(kStat) & (kTdre | kTc), 0u);
    advance(10 * kBit);
    EXPECT_EQ(read(kStat) & (kTdre | kTc), kTdre) << "'b' is shifting now";
    advance(10 * kBit);
    EXPECT_EQ(read(kStat) & (kTdre | kTc), kTdre | kTc);
    EXPECT_EQ(sent, (std::vector<uint8_t>{'a', 'b'}));
}

TEST_F(LpuartTest, ADisabledTransmitterNeverShowsTdreAndDropsData)
{
    EXPECT_EQ(read(kStat) & (kTdre | kTc), kTc);
    write(kData, 'z');
    advance(100 * kBit);
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(device.guestErrors().empty());
}

TEST_F(LpuartTest, ACharacterCompletingWhileRdrfIsSetIsLostAndSetsOr)
{
    device.lpuart0().setInputTiming(InputTiming::LineRate);
    write(kCtrl, kRe);
    queue({'1', '2'});
    advance(10 * kBit);
    EXPECT_EQ(read(kStat) & (kRdrf | kOr), kRdrf);
    advance(10 * kBit);
    EXPECT_EQ(read(kStat) & (kRdrf | kOr), kRdrf | kOr);
    EXPECT_EQ(read(kData), '1');
    EXPECT_EQ(device.lpuart0().overruns(), 1u);
}

TEST_F(LpuartTest, NothingIsStoredWhileOrStaysSet)
{
    device.lpuart0().setInputTiming(InputTiming::LineRate);
    write(kCtrl, kRe);
    queue({'1', '2', '3', '4'});
    advance(20 * kBit); // '2' overran
    EXPECT_EQ(read(kData), '1');
    advance(10 * kBit); // '3' finds OR set
    EXPECT_EQ(read(kStat) & (kRdrf | kOr), kOr);
    write(kStat, kOr); // write 1 to clear
    advance(10 * kBit);
    EXPECT_EQ(read(kStat) & (kRdrf | kOr), kRdrf);
    EXPECT_EQ(read(kData), '4');
    EXPECT_EQ(device.lpuart0().overruns(), 2u);
}

TEST_F(LpuartTest, LineRateInputStartsOnceTheReceiverIsEnabled)
{
    device.lpuart0().setInputTiming(InputTiming::LineRate);
    queue({'q'});
    advance(50 * kBit);
    EXPECT_EQ(read(kStat) & kRdrf, 0u);
    write(kCtrl, kRe);
    advance(10 * kBit - 1);
    EXPECT_EQ(read(kStat) & kRdrf, 0u);
    advance(1);
    EXPECT_EQ(read(kStat) & kRdrf, kRdrf);
}

TEST_F(LpuartTest, LineRateAsksTheHostForMoreWhenTheLineFallsIdle)
{
    device.lpuart0().setInputTiming(InputTiming::LineRate);
    int asked = 0;
    device.lpuart0().setLineIdleHandler([&] {
        if (++asked == 1) {
            queue({'m'});
        }
    });
    write(kCtrl, kRe);
    EXPECT_EQ(asked, 1);
    advance(10 * kBit);
    EXPECT_EQ(read(kData), 'm');
    EXPECT_EQ(asked, 2) << "asked again as the line fell idle";
}

TEST_F(LpuartTest, OnDemandInputWaitsForAnEmptyReceiverAndIsNeverLost)
{
    write(kCtrl, kRe);
    queue({'a', 'b'});
    advance(1000 * kBit);
    EXPECT_EQ(read(kStat) & (kRdrf | kOr), kRdrf);
    EXPECT_EQ(read(kData), 'a');
    EXPECT_EQ(device.lpuart0().pendingInput(), 1u) << "'b' waits for a look at the empty receiver";
    read(kStat);
    advance(10 * kBit);
    EXPECT_EQ(read(kData), 'b');
    EXPECT_EQ(device.lpuart0().overruns(), 0u);
}

TEST_F(LpuartTest, TellsWhenTheFirmwareFoundTheReceiverEmpty)
{
    mulcon::model::Lpuart& uart = device.lpuart0();
    write(kCtrl, kRe | kTe);
    read(kStat);
    EXPECT_TRUE(uart.foundReceiverEmpty());
    EXPECT_TRUE(uart.transmitterSettled());
    write(kData, 'x');
    EXPECT_FALSE(uart.foundReceiverEmpty()) << "another access came after the look";
    read(kStat);
    EXPECT_TRUE(uart.foundReceiverEmpty());
    EXPECT_FALSE(uart.transmitterSettled()) << "the look may have been a wait for TC";
    queue({'y'});
    read(kStat);
    EXPECT_FALSE(uart.foundReceiverEmpty()) << "a character is arriving";
    advance(20 * kBit);
    read(kStat);
    EXPECT_FALSE(uart.foundReceiverEmpty()) << "RDRF is set";
}

} // namespace
