// LPUART driver against the device model: the baud-rate search (fixed cases, and a grid against the
// search as its contract writes it), the register stores it makes or withholds, character format, enables
// and the polled transfers on the model's line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "device.h"
#include "host_access.h"
#include "lpuart/zmt_lpuart_hal.h"
#include "support/clock_setup.h"
#include "support/pin_setup.h"
#include "support/recorded_access.h"

using mulcon::model::Access;
using mulcon::model::AccessForm;
using namespace mulcon::test;

namespace {

const Field kSbr = MULCON_FIELD(LPUART0, LPUART, BAUD, SBR);
const Field kSbns = MULCON_FIELD(LPUART0, LPUART, BAUD, SBNS);
const Field kBothEdge = MULCON_FIELD(LPUART0, LPUART, BAUD, BOTHEDGE);
const Field kOsr = MULCON_FIELD(LPUART0, LPUART, BAUD, OSR);
const Field kM10 = MULCON_FIELD(LPUART0, LPUART, BAUD, M10);
const Field kOr = MULCON_FIELD(LPUART0, LPUART, STAT, OR);
const Field kRdrf = MULCON_FIELD(LPUART0, LPUART, STAT, RDRF);
const Field kTdre = MULCON_FIELD(LPUART0, LPUART, STAT, TDRE);
const Field kPt = MULCON_FIELD(LPUART0, LPUART, CTRL, PT);
const Field kPe = MULCON_FIELD(LPUART0, LPUART, CTRL, PE);
const Field kM = MULCON_FIELD(LPUART0, LPUART, CTRL, M);
const Field kRe = MULCON_FIELD(LPUART0, LPUART, CTRL, RE);
const Field kTe = MULCON_FIELD(LPUART0, LPUART, CTRL, TE);

constexpr uint32_t kBaudReset = 0x0F000004u;
constexpr uint32_t kBaudSbrMax = 8191;

class LpuartHalTest : public ::testing::Test {
  protected:
    LpuartHalTest()
    {
        presetResetClocks(device);
        presetConsolePins(device);
        device.sim().setField("SOPT2", 26, 2, 3); // MCGIRCLK, 4 MHz
        device.sim().setField("SCGC5", 20, 1, 1); // LPUART0 clock gate
    }

    uint32_t baud(uint32_t bit, uint32_t width) { return device.lpuart0().field("BAUD", bit, width); }

    // The console's line: 19200 baud from 4 MHz, 8N1, both directions enabled.
    void openConsoleLine()
    {
        ASSERT_EQ(LPUART_HAL_SetBaudRate(LPUART0, 4000000, 19200), kStatus_LPUART_Success);
        LPUART_HAL_SetBitCountPerChar(LPUART0, kLpuart8BitsPerChar);
        LPUART_HAL_SetParityMode(LPUART0, kLpuartParityDisabled);
        LPUART_HAL_SetStopBitCount(LPUART0, kLpuartOneStopBit);
        LPUART_HAL_SetTransmitterCmd(LPUART0, true);
        LPUART_HAL_SetReceiverCmd(LPUART0, true);
    }

    mulcon::model::Device device;
    mulcon::model::HostDeviceScope scope{device};
};

// ---- Baud rate ---------------------------------------------------------------------------------

struct BaudRow {
    const char* name;
    uint32_t clock, rate;
    lpuart_status_t status;
    uint32_t osr, sbr;
};

const BaudRow kBaudRows[] = {
    {"console: 4 MHz, 19200, ties up to ratio 26", 4000000, 19200, kStatus_LPUART_Success, 26, 8},
    {"48 MHz, 115200", 48000000, 115200, kStatus_LPUART_Success, 32, 13},
    {"4 MHz, 115200, 2447 off within 3456", 4000000, 115200, kStatus_LPUART_Success, 17, 2},
    {"32768 Hz, 9600, nothing within 288", 32768, 9600, kStatus_LPUART_BaudRateCalculationError, 0, 0},
    {"no clock", 0, 9600, kStatus_LPUART_BaudRateCalculationError, 0, 0},
    {"99 baud matched exactly but no tolerance", 4000000, 99, kStatus_LPUART_BaudRateCalculationError, 0, 0},
    {"ratio 4 sets BOTHEDGE", 4000000, 1000000, kStatus_LPUART_Success, 4, 1},
    {"ratio 7 sets BOTHEDGE", 7000000, 1000000, kStatus_LPUART_Success, 7, 1},
    {"ratio 8 leaves BOTHEDGE", 8000000, 1000000, kStatus_LPUART_Success, 8, 1},
    {"48 MHz, 184: only ratio 32 fits BAUD.SBR", 48000000, 184, kStatus_LPUART_Success, 32, 8152},
    {"48 MHz, 183: best divisor 8196 beyond BAUD.SBR", 48000000, 183, kStatus_LPUART_BaudRateCalculationError, 0, 0},
    {"48 MHz, 110: best divisor 13636 beyond BAUD.SBR", 48000000, 110, kStatus_LPUART_BaudRateCalculationError, 0, 0},
    {"rate 0 divides by nothing", 4000000, 0, kStatus_LPUART_BaudRateCalculationError, 0, 0},
    {"2^27 baud: times ratio 32 wraps to 0", 48000000, 1u << 27, kStatus_LPUART_BaudRateCalculationError, 0, 0},
    {"2^27 baud from the largest clock", UINT32_MAX, 1u << 27, kStatus_LPUART_BaudRateCalculationError, 0, 0},
    {"largest rate", UINT32_MAX, UINT32_MAX, kStatus_LPUART_BaudRateCalculationError, 0, 0},
    {"2^27 - 1 baud from the largest clock: ratio 32, divisor 1", UINT32_MAX, (1u << 27) - 1u, kStatus_LPUART_Success,
     32, 1},
};

TEST_F(LpuartHalTest, BaudRateCasesProgramOsrAndSbrOrNothing)
{
    for (const BaudRow& row : kBaudRows) {
        SCOPED_TRACE(row.name);
        device.lpuart0().setValue("BAUD", kBaudReset);

        lpuart_baud_setting_t setting{99, 99};
        EXPECT_EQ(LPUART_HAL_CalculateBaudRate(row.clock, row.rate, &setting), row.status);

        device.bus().startRecording();
        EXPECT_EQ(LPUART_HAL_SetBaudRate(LPUART0, row.clock, row.rate), row.status);
        const std::vector<Access> accesses = device.bus().takeRecording();

        if (row.status != kStatus_LPUART_Success) {
            EXPECT_EQ(setting.osr, 99u);
            EXPECT_EQ(setting.sbr, 99u);
            EXPECT_TRUE(accesses.empty()) << "the search reads nothing and writes nothing on failure";
            EXPECT_EQ(device.lpuart0().value("BAUD"), kBaudReset);
            continue;
        }
        EXPECT_EQ(setting.osr, row.osr);
        EXPECT_EQ(setting.sbr, row.sbr);
        std::vector<Access> expected;
        if (row.osr < 8) {
            expected.push_back(bfi(kBothEdge, 1));
        }
        expected.push_back(bfi(kOsr, row.osr - 1));
        expected.push_back(bfi(kSbr, row.sbr));
        EXPECT_EQ(accesses, expected);
        EXPECT_EQ(baud(24, 5), row.osr - 1);
        EXPECT_EQ(baud(0, 13), row.sbr);
        EXPECT_EQ(baud(17, 1), row.osr < 8 ? 1u : 0u);
    }
}

TEST_F(LpuartHalTest, ConsoleSettingRunsTheModelLineAt19231Baud)
{
    ASSERT_EQ(LPUART_HAL_SetBaudRate(LPUART0, 4000000, 19200), kStatus_LPUART_Success);
    EXPECT_NEAR(device.lpuart0().effectiveBaud(), 4000000.0 / (26 * 8), 1e-6);
}

TEST_F(LpuartHalTest, BothEdgeIsNeverCleared)
{
    ASSERT_EQ(LPUART_HAL_SetBaudRate(LPUART0, 4000000, 1000000), kStatus_LPUART_Success);
    ASSERT_EQ(baud(17, 1), 1u);
    device.bus().startRecording();
    ASSERT_EQ(LPUART_HAL_SetBaudRate(LPUART0, 4000000, 19200), kStatus_LPUART_Success);
    const std::vector<Access> expected = {bfi(kOsr, 25), bfi(kSbr, 8)};
    EXPECT_EQ(device.bus().takeRecording(), expected);
    EXPECT_EQ(baud(17, 1), 1u);
}

// The search exactly as the driver's contract writes it: ratio 4 first, then 5 to 32 taking every
// candidate that is at least as close, each divisor truncated to 16 bits (so it may exceed what
// BAUD.SBR holds), and the tolerance with the division first.
struct ContractPick {
    bool accepted;
    uint32_t osr, sbr;
};

ContractPick contractSearch(uint32_t clock, uint32_t rate)
{
    auto divisor = [&](uint32_t ratio) { return std::max<uint32_t>(static_cast<uint16_t>(clock / (rate * ratio)), 1); };
    auto error = [&](uint32_t ratio, uint32_t sbr) {
        const uint32_t actual = clock / (ratio * sbr);
        return actual > rate ? actual - rate : rate - actual;
    };
    ContractPick pick{false, 4, divisor(4)};
    uint32_t baudDiff = error(4, pick.sbr);
    for (uint32_t i = 5; i <= 32; ++i) {
        const uint32_t sbrTemp = divisor(i);
        const uint32_t tempDiff = error(i, sbrTemp);
        if (tempDiff <= baudDiff) {
            baudDiff = tempDiff;
            pick.osr = i;
            pick.sbr = sbrTemp;
        }
    }
    pick.accepted = baudDiff < (rate / 100) * 3;
    return pick;
}

TEST_F(LpuartHalTest, SearchFollowsTheContractOverAGridWhereBaudSbrHoldsItsPick)
{
    const uint32_t clocks[] = {0,       32768,   1000000,  1843200,  2000000,  3686400,  4000000,
                               7372800, 8000000, 12000000, 14745600, 20971520, 24000000, 48000000};
    const uint32_t rates[] = {50,      99,      100,     110,     150,     183,      184,      300,       600,
                              1200,    2400,    4800,    9600,    14400,   19200,    28800,    31250,     38400,
                              57600,   76800,   115200,  230400,  250000,  460800,   500000,   921600,    1000000,
                              1500000, 2000000, 3000000, 4000000, 6000000, 12000000, 24000000, 100000000, 134217727};
    int same = 0;
    int beyondSbr = 0;
    for (const uint32_t clock : clocks) {
        for (const uint32_t rate : rates) {
            SCOPED_TRACE(testing::Message() << clock << " Hz, " << rate << " baud");
            const ContractPick want = contractSearch(clock, rate);
            device.lpuart0().setValue("BAUD", kBaudReset);
            const lpuart_status_t status = LPUART_HAL_SetBaudRate(LPUART0, clock, rate);
            const uint32_t osr = baud(24, 5) + 1;
            const uint32_t sbr = baud(0, 13);
            if (want.sbr <= kBaudSbrMax) {
                ++same;
                ASSERT_EQ(status, want.accepted ? kStatus_LPUART_Success : kStatus_LPUART_BaudRateCalculationError);
                if (!want.accepted) {
                    EXPECT_EQ(device.lpuart0().value("BAUD"), kBaudReset);
                    continue;
                }
                EXPECT_EQ(osr, want.osr);
                EXPECT_EQ(sbr, want.sbr);
            } else {
                // The contract's pick needs a divisor BAUD.SBR cannot hold: refused, or another
                // ratio whose divisor fits.
                ++beyondSbr;
                if (status != kStatus_LPUART_Success) {
                    EXPECT_EQ(device.lpuart0().value("BAUD"), kBaudReset);
                    continue;
                }
            }
            EXPECT_EQ(baud(17, 1), osr < 8 ? 1u : 0u);
            const double effective = static_cast<double>(clock) / (osr * sbr);
            EXPECT_LE(std::fabs(effective - rate), 0.03 * rate) << "effective " << effective;
        }
    }
    // Both kinds of grid point are well represented.
    EXPECT_GT(same, 400);
    EXPECT_GT(beyondSbr, 5);
}

// ---- Character format and enables ---------------------------------------------------------------

TEST_F(LpuartHalTest, CharacterLengthUsesCtrlMOrBaudM10)
{
    struct Row {
        lpuart_bit_count_per_char_t bits;
        std::vector<Access> accesses;
    };
    const Row rows[] = {
        {kLpuart8BitsPerChar, {bfi(kM, 0), bfi(kM10, 0)}},
        {kLpuart9BitsPerChar, {bfi(kM, 1), bfi(kM10, 0)}},
        {kLpuart10BitsPerChar, {bfi(kM10, 1)}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "bit count code " << int(row.bits));
        device.bus().startRecording();
        LPUART_HAL_SetBitCountPerChar(LPUART0, row.bits);
        EXPECT_EQ(device.bus().takeRecording(), row.accesses);
    }

    LPUART_HAL_SetBitCountPerChar(LPUART0, kLpuart9BitsPerChar);
    LPUART_HAL_SetBitCountPerChar(LPUART0, kLpuart10BitsPerChar);
    EXPECT_EQ(baud(29, 1), 1u);
    EXPECT_EQ(device.lpuart0().field("CTRL", 4, 1), 1u) << "CTRL.M still set";
    EXPECT_EQ(device.lpuart0().frameFormat().dataBits, 10u);
}

TEST_F(LpuartHalTest, ParityModeWritesEnableThenType)
{
    struct Row {
        lpuart_parity_mode_t mode;
        uint32_t pe, pt;
    };
    for (const Row& row : {Row{kLpuartParityOdd, 1, 1}, Row{kLpuartParityDisabled, 0, 0}, Row{kLpuartParityEven, 1, 0},
                           Row{kLpuartParityOdd, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << "parity code " << int(row.mode));
        device.bus().startRecording();
        LPUART_HAL_SetParityMode(LPUART0, row.mode);
        const std::vector<Access> expected = {bfi(kPe, row.pe), bfi(kPt, row.pt)};
        EXPECT_EQ(device.bus().takeRecording(), expected);
        EXPECT_EQ(device.lpuart0().field("CTRL", 0, 2), row.pe << 1 | row.pt);
    }
}

TEST_F(LpuartHalTest, AccessorsAreOneAccessEach)
{
    device.lpuart0().setValue("CTRL", 0x000C0000u); // TE and RE, so DATA is in use
    struct Row {
        const char* name;
        void (*call)();
        Access access;
    };
    const Row rows[] = {
        {"two stop bits", [] { LPUART_HAL_SetStopBitCount(LPUART0, kLpuartTwoStopBit); }, bfi(kSbns, 1)},
        {"one stop bit", [] { LPUART_HAL_SetStopBitCount(LPUART0, kLpuartOneStopBit); }, bfi(kSbns, 0)},
        {"transmitter off", [] { LPUART_HAL_SetTransmitterCmd(LPUART0, false); }, bfi(kTe, 0)},
        {"transmitter on", [] { LPUART_HAL_SetTransmitterCmd(LPUART0, true); }, bfi(kTe, 1)},
        {"receiver off", [] { LPUART_HAL_SetReceiverCmd(LPUART0, false); }, bfi(kRe, 0)},
        {"receiver on", [] { LPUART_HAL_SetReceiverCmd(LPUART0, true); }, bfi(kRe, 1)},
        {"putchar zero-extends", [] { LPUART_HAL_Putchar(LPUART0, 0xA5); }, plainWrite(&LPUART0->DATA, 32, 0xA5)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        device.bus().startRecording();
        row.call();
        EXPECT_EQ(device.bus().takeRecording(), std::vector<Access>{row.access});
    }

    device.bus().startRecording();
    uint8_t byte = 0xEE;
    LPUART_HAL_Getchar(LPUART0, &byte);
    const std::vector<Access> accesses = device.bus().takeRecording();
    ASSERT_EQ(accesses.size(), 1u);
    EXPECT_EQ(accesses[0], plainRead(&LPUART0->DATA, 32, accesses[0].value));
    EXPECT_EQ(byte, static_cast<uint8_t>(accesses[0].value));
}

// ---- Polled transfers ---------------------------------------------------------------------------

TEST_F(LpuartHalTest, SendWaitsForTdreBeforeEachByteAndNotForTheLast)
{
    openConsoleLine();
    std::vector<uint8_t> line;
    device.lpuart0().setTransmitSink([&](uint8_t b) { line.push_back(b); });
    const uint8_t text[] = {'a', 'b', 'c'};

    device.bus().startRecording();
    LPUART_HAL_SendDataPolling(LPUART0, text, sizeof text);
    const std::vector<Access> accesses = device.bus().takeRecording();

    std::vector<uint8_t> written;
    for (size_t n = 0; n < accesses.size(); ++n) {
        const Access& a = accesses[n];
        if (a.form == AccessForm::Plain) {
            ASSERT_EQ(a, plainWrite(&LPUART0->DATA, 32, a.value));
            ASSERT_GT(n, 0u);
            EXPECT_EQ(accesses[n - 1], ubfx(kTdre, 1)) << "DATA written right after TDRE read 1";
            written.push_back(static_cast<uint8_t>(a.value));
        } else {
            EXPECT_EQ(a.address, ubfx(kTdre, 0).address) << toString(a);
        }
    }
    EXPECT_EQ(written, std::vector<uint8_t>(text, text + 3));
    EXPECT_EQ(accesses.back().form, AccessForm::Plain) << "returns right after the last store";
    EXPECT_LT(device.lpuart0().bytesTransmitted(), 3u) << "the last character is still on the line";

    device.timeline().advanceBy(1000000);
    EXPECT_EQ(line, std::vector<uint8_t>(text, text + 3));
}

TEST_F(LpuartHalTest, ReceiveWaitsForRdrfReadsDataAndChecksOverrunPerByte)
{
    openConsoleLine();
    const uint8_t input[] = {'x', 'y', 'z'};
    device.lpuart0().queueInput(input, sizeof input);
    uint8_t got[3] = {};

    device.bus().startRecording();
    EXPECT_EQ(LPUART_HAL_ReceiveDataPolling(LPUART0, got, sizeof got), kStatus_LPUART_Success);
    const std::vector<Access> accesses = device.bus().takeRecording();

    EXPECT_EQ(std::vector<uint8_t>(got, got + 3), std::vector<uint8_t>(input, input + 3));
    // Per byte: RDRF loads until 1, the DATA load, one OR load.
    size_t n = 0;
    for (const uint8_t expected : input) {
        while (n < accesses.size() && accesses[n] == ubfx(kRdrf, 0)) {
            ++n;
        }
        ASSERT_LT(n + 2, accesses.size());
        EXPECT_EQ(accesses[n], ubfx(kRdrf, 1));
        EXPECT_EQ(accesses[n + 1], plainRead(&LPUART0->DATA, 32, expected));
        EXPECT_EQ(accesses[n + 2], ubfx(kOr, 0));
        n += 3;
    }
    EXPECT_EQ(n, accesses.size());
}

TEST_F(LpuartHalTest, OverrunAfterTheFirstByteIsClearedAndReportedForTheWholeCall)
{
    openConsoleLine();
    // At the line rate the second byte completes while the first still waits in DATA and is lost.
    device.lpuart0().setInputTiming(mulcon::model::InputTiming::LineRate);
    const uint8_t input[] = {'1', '2', '3', '4'};
    device.lpuart0().queueInput(input, sizeof input);
    const double characterCycles = 10.0 * device.clocks().coreClock() / device.lpuart0().effectiveBaud();
    device.timeline().advanceBy(static_cast<mulcon::model::Cycles>(2.5 * characterCycles));
    ASSERT_EQ(device.lpuart0().overruns(), 1u);

    uint8_t got[3] = {};
    device.bus().startRecording();
    EXPECT_EQ(LPUART_HAL_ReceiveDataPolling(LPUART0, got, sizeof got), kStatus_LPUART_RxOverRun);
    const std::vector<Access> accesses = device.bus().takeRecording();

    EXPECT_EQ(std::vector<uint8_t>(got, got + 3), (std::vector<uint8_t>{'1', '3', '4'}));
    EXPECT_EQ(device.lpuart0().field("STAT", 19, 1), 0u) << "OR cleared";
    const std::vector<Access> clears = matching(accesses, bfi(kOr, 1));
    ASSERT_EQ(clears, std::vector<Access>{bfi(kOr, 1)});
    // The clear follows the first byte's DATA load and its OR load, which saw the flag.
    const auto clear = std::find(accesses.begin(), accesses.end(), bfi(kOr, 1));
    ASSERT_GE(clear - accesses.begin(), 2);
    EXPECT_EQ(*(clear - 1), ubfx(kOr, 1));
    EXPECT_EQ(*(clear - 2), plainRead(&LPUART0->DATA, 32, '1'));
    const std::vector<Access> laterOrLoads = matching(std::vector<Access>(clear + 1, accesses.end()), ubfx(kOr, 0));
    ASSERT_EQ(laterOrLoads.size(), 2u);
    EXPECT_EQ(laterOrLoads[0].value, 0u);
    EXPECT_EQ(laterOrLoads[1].value, 0u) << "the later bytes arrive cleanly; the status stays";
}

TEST_F(LpuartHalTest, SendWithTheTransmitterDisabledWaitsForever)
{
    openConsoleLine();
    LPUART_HAL_SetTransmitterCmd(LPUART0, false);
    const uint8_t byte = 'q';
    EXPECT_THROW(LPUART_HAL_SendDataPolling(LPUART0, &byte, 1), mulcon::model::HostStall);
    EXPECT_EQ(device.lpuart0().bytesTransmitted(), 0u);
}

TEST_F(LpuartHalTest, TransfersOfSizeZeroTouchNothing)
{
    openConsoleLine();
    device.bus().startRecording();
    LPUART_HAL_SendDataPolling(LPUART0, nullptr, 0);
    EXPECT_EQ(LPUART_HAL_ReceiveDataPolling(LPUART0, nullptr, 0), kStatus_LPUART_Success);
    EXPECT_TRUE(device.bus().takeRecording().empty());
}

} // namespace
