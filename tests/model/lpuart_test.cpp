// LPUART0 at register level in virtual time: character times, the transmit buffer, overrun and the
// two input timings.
#include <gtest/gtest.h>

#include <vector>

#include "device.h"

namespace {

using mulcon::model::addressOf;
using mulcon::model::Cycles;
using mulcon::model::InputTiming;
using mulcon::model::Reg;
namespace field = mulcon::model::field;

using mulcon::model::Instance;
const uint32_t kBaud = addressOf(Instance::LPUART0_, Reg::LPUART_BAUD);
const uint32_t kStat = addressOf(Instance::LPUART0_, Reg::LPUART_STAT);
const uint32_t kCtrl = addressOf(Instance::LPUART0_, Reg::LPUART_CTRL);
const uint32_t kData = addressOf(Instance::LPUART0_, Reg::LPUART_DATA);
const uint32_t kSopt2 = addressOf(Instance::SIM_, Reg::SIM_SOPT2);
const uint32_t kSopt5 = addressOf(Instance::SIM_, Reg::SIM_SOPT5);
const uint32_t kPcrTx = addressOf(Instance::PORTB_, Reg::PORT_PCR, mulcon::model::pin::LPUART0_TX.pin);
const uint32_t kPcrRx = addressOf(Instance::PORTB_, Reg::PORT_PCR, mulcon::model::pin::LPUART0_RX.pin);
constexpr uint32_t kOr = field::LPUART_STAT_OR.mask();
constexpr uint32_t kRdrf = field::LPUART_STAT_RDRF.mask();
constexpr uint32_t kTc = field::LPUART_STAT_TC.mask();
constexpr uint32_t kTdre = field::LPUART_STAT_TDRE.mask();
constexpr uint32_t kTe = field::LPUART_CTRL_TE.mask();
constexpr uint32_t kRe = field::LPUART_CTRL_RE.mask();
constexpr uint32_t kAlt2 = field::PORT_PCR_MUX.insert(0, 2);
// The core at its reset clock of 4 MHz, the LPUART at 48 MHz / (26 x 96): 208 core cycles a bit.
constexpr Cycles kBit = 208;

class LpuartTest : public testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_FALSE(device.bus().write(addressOf(Instance::MCG_, Reg::MCG_MC), 8, field::MCG_MC_HIRCEN.mask()).fault);
        write(addressOf(Instance::SIM_, Reg::SIM_SCGC5),
              field::SIM_SCGC5_LPUART0.mask() | field::SIM_SCGC5_PORTB.mask());
        write(kSopt2, field::SIM_SOPT2_LPUART0SRC.insert(0, 1)); // from the 48 MHz HIRC
        write(kBaud, baud(0));
        write(kPcrTx, kAlt2);
        write(kPcrRx, kAlt2);
        device.lpuart0().setTransmitSink([this](uint8_t b) { sent.push_back(b); });
    }
    static uint32_t baud(uint32_t format)
    {
        return field::LPUART_BAUD_OSR.insert(field::LPUART_BAUD_SBR.insert(format, 96), 25);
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
    write(kSopt2, 0); // no clock selected
    EXPECT_EQ(device.lpuart0().effectiveBaud(), 0.0);
}

struct FrameCase {
    uint32_t ctrl; // M and PE
    uint32_t baud; // SBNS and M10
    Cycles bits;
};

class LpuartFrames : public LpuartTest, public testing::WithParamInterface<FrameCase> {};

TEST_P(LpuartFrames, ACharacterTakesItsBitsAtTheLineRate)
{
    const FrameCase& c = GetParam();
    write(kBaud, baud(c.baud));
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
                         testing::Values(FrameCase{0, 0, 10},                              // 8N1
                                         FrameCase{field::LPUART_CTRL_PE.mask(), 0, 10},   // parity
                                         FrameCase{0, field::LPUART_BAUD_SBNS.mask(), 11}, // 2 stop
                                         FrameCase{field::LPUART_CTRL_M.mask(), 0, 11},    // 9 data
                                         FrameCase{0, field::LPUART_BAUD_M10.mask(), 12},  // 10 data
                                         FrameCase{field::LPUART_CTRL_M.mask(), field::LPUART_BAUD_SBNS.mask(), 12}));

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

TEST_F(LpuartTest, InputQueuedWhileEarlierBytesWaitKeepsItsOrder)
{
    write(kCtrl, kRe);
    std::vector<uint8_t> received;
    const auto take = [&] {
        read(kStat); // the look that starts the next byte on demand
        advance(10 * kBit);
        received.push_back(static_cast<uint8_t>(read(kData)));
    };
    queue({'a', 'b'});
    take();
    queue({'c', 'd'});
    EXPECT_EQ(device.lpuart0().pendingInput(), 2u) << "'b' started as the receiver was found empty";
    take();
    take();
    queue({'e'});
    take();
    take();
    EXPECT_EQ(received, (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e'}));
    EXPECT_EQ(device.lpuart0().pendingInput(), 0u);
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

TEST_F(LpuartTest, OutputIsLostWhileTxIsNotRoutedToItsPinWithOneNotice)
{
    write(kCtrl, kTe);
    write(kPcrTx, 0);
    write(kData, 'a');
    advance(10 * kBit);
    write(kData, 'b');
    advance(10 * kBit);
    EXPECT_TRUE(sent.empty()) << "the characters were shifted out to a pin that is not LPUART0 TX";
    EXPECT_EQ(read(kStat) & (kTdre | kTc), kTdre | kTc) << "the transmitter itself does not know";
    ASSERT_EQ(device.notices().size(), 1u) << "one notice, the first time";
    EXPECT_NE(device.notices()[0].find("PTB1"), std::string::npos) << device.notices()[0];
    write(kPcrTx, kAlt2);
    write(kData, 'c');
    advance(10 * kBit);
    EXPECT_EQ(sent, std::vector<uint8_t>{'c'});
}

struct RxRoute {
    const char* name;
    uint32_t pcr;
    uint32_t sopt5;
};

class LpuartRxRoutes : public LpuartTest, public testing::WithParamInterface<std::tuple<RxRoute, InputTiming>> {};

TEST_P(LpuartRxRoutes, InputReachesTheReceiverOnlyOnceThePinIsRoutedToIt)
{
    const auto& [route, timing] = GetParam();
    device.lpuart0().setInputTiming(timing);
    write(kPcrRx, route.pcr);
    write(kSopt5, route.sopt5);
    write(kCtrl, kRe);
    queue({'r'});
    advance(50 * kBit);
    EXPECT_EQ(read(kStat) & kRdrf, 0u) << route.name;
    EXPECT_EQ(device.lpuart0().pendingInput(), 1u) << "the receiver never saw it";
    write(kPcrRx, kAlt2);
    write(kSopt5, 0);
    read(kStat);
    advance(10 * kBit);
    EXPECT_EQ(read(kStat) & kRdrf, kRdrf);
    EXPECT_EQ(read(kData), 'r');
}

INSTANTIATE_TEST_SUITE_P(Routes, LpuartRxRoutes,
                         testing::Combine(testing::Values(RxRoute{"PTB2 not on LPUART0", 0, 0},
                                                          RxRoute{"receiver on the comparator output", kAlt2,
                                                                  field::SIM_SOPT5_LPUART0RXSRC.mask()}),
                                          testing::Values(InputTiming::OnDemand, InputTiming::LineRate)));

} // namespace
