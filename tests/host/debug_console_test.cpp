// Debug console against the device model: the closed console, opening it on LPUART0, output and
// input through the polled operations, the line collection of debug_scanf, and the C library's
// write and read hooks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device.h"
#include "host_access.h"
#include "support/assert_capture.h"
#include "support/clock_setup.h"
#include "support/pin_setup.h"
#include "support/recorded_access.h"
#include "zmt_debug_console.h"

using mulcon::model::Access;
using namespace mulcon::test;

namespace {

constexpr uint32_t kLpuart0First = 0x40054000u;
constexpr uint32_t kLpuart0Last = 0x4005400Fu;
constexpr uint32_t kBaudReset = 0x0F000004u;

bool touchesLpuart0(const Access& a)
{
    return a.target >= kLpuart0First && a.target <= kLpuart0Last;
}

class DebugConsoleTest : public ::testing::Test {
  protected:
    // The device and the console record as after reset, with the clocks bring-up sets up before it
    // opens the console: MCGIRCLK (4 MHz) selected for LPUART0.
    DebugConsoleTest()
    {
        s_debugConsole = debug_console_state_t{};
        presetResetClocks(device);
        presetConsolePins(device);
        device.sim().setField("SOPT2", 26, 2, 3);
        device.lpuart0().setTransmitSink([this](uint8_t b) { sent.push_back(static_cast<char>(b)); });
    }

    void open() { ASSERT_EQ(DbgConsole_Init(0, 19200, kDebugConsoleLPUART), kStatus_DEBUGCONSOLE_Success); }

    void feed(const std::string& bytes)
    {
        device.lpuart0().queueInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }

    // Lets the characters still in the transmitter reach the line.
    std::string line()
    {
        while (device.timeline().hasPendingEvents()) {
            device.timeline().advanceTo(device.timeline().nextEventTime());
        }
        return sent;
    }

    bool consoleOpen() const { return s_debugConsole.type != kDebugConsoleNone; }

    static void expectRecordIs(const debug_console_state_t& expected)
    {
        EXPECT_EQ(s_debugConsole.type, expected.type);
        EXPECT_EQ(s_debugConsole.instance, expected.instance);
        EXPECT_EQ(s_debugConsole.base, expected.base);
        EXPECT_EQ(s_debugConsole.ops.tx_union.LPUART_Send, expected.ops.tx_union.LPUART_Send);
        EXPECT_EQ(s_debugConsole.ops.rx_union.LPUART_Receive, expected.ops.rx_union.LPUART_Receive);
    }

    mulcon::model::Device device;
    mulcon::model::HostDeviceScope scope{device};
    std::string sent;
};

// ---- Closed console ----------------------------------------------------------------------------

TEST_F(DebugConsoleTest, ClosedConsoleRefusesEveryEntryWithoutTouchingTheDevice)
{
    feed("12\r");
    int value = 77;
    std::array<char, 4> buffer{'#', '#', '#', '#'};
    char text[] = "ab";
    struct Row {
        const char* name;
        std::function<int()> call;
    };
    const Row rows[] = {
        {"debug_printf", [] { return debug_printf("x%d", 1); }},
        {"debug_putchar", [] { return debug_putchar('a'); }},
        {"debug_getchar", [] { return debug_getchar(); }},
        {"debug_scanf", [&] { return debug_scanf("%d", &value); }},
        {"_write to standard output", [&] { return _write(1, text, 2); }},
        {"_write to standard error", [&] { return _write(2, text, 2); }},
        {"_read from standard input", [&] { return _read(0, buffer.data(), 3); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        device.bus().startRecording();
        EXPECT_EQ(row.call(), -1);
        EXPECT_TRUE(device.bus().takeRecording().empty());
    }
    EXPECT_EQ(value, 77);
    EXPECT_EQ(buffer, (std::array<char, 4>{'#', '#', '#', '#'}));
    EXPECT_EQ(line(), "");
    EXPECT_EQ(device.lpuart0().pendingInput(), 3u) << "no input is taken";
}

// ---- Opening -----------------------------------------------------------------------------------

TEST_F(DebugConsoleTest, InitOpensLpuart0At19200With8N1AndInstallsThePolledOperations)
{
    device.bus().startRecording();
    open();
    const std::vector<Access> accesses = device.bus().takeRecording();

    const std::vector<Access> gate = matching(accesses, bfi(MULCON_FIELD(SIM, SIM, SCGC5, LPUART0), 1));
    ASSERT_EQ(gate.size(), 1u);
    EXPECT_EQ(gate[0], bfi(MULCON_FIELD(SIM, SIM, SCGC5, LPUART0), 1));
    std::vector<Access> lpuart;
    for (const Access& a : accesses) {
        if (touchesLpuart0(a)) {
            lpuart.push_back(a);
        }
    }
    // Baud rate (ratio 26, divisor 8), 8 data bits, no parity, one stop bit, then the enables.
    const std::vector<Access> expected = {
        bfi(MULCON_FIELD(LPUART0, LPUART, BAUD, OSR), 25), bfi(MULCON_FIELD(LPUART0, LPUART, BAUD, SBR), 8),
        bfi(MULCON_FIELD(LPUART0, LPUART, CTRL, M), 0),    bfi(MULCON_FIELD(LPUART0, LPUART, BAUD, M10), 0),
        bfi(MULCON_FIELD(LPUART0, LPUART, CTRL, PE), 0),   bfi(MULCON_FIELD(LPUART0, LPUART, CTRL, PT), 0),
        bfi(MULCON_FIELD(LPUART0, LPUART, BAUD, SBNS), 0), bfi(MULCON_FIELD(LPUART0, LPUART, CTRL, TE), 1),
        bfi(MULCON_FIELD(LPUART0, LPUART, CTRL, RE), 1),
    };
    EXPECT_EQ(lpuart, expected);
    EXPECT_NEAR(device.lpuart0().effectiveBaud(), 4000000.0 / (26 * 8), 1e-6);
    const auto format = device.lpuart0().frameFormat();
    EXPECT_EQ(format.dataBits, 8u);
    EXPECT_FALSE(format.parity);
    EXPECT_EQ(format.stopBits, 1u);

    EXPECT_EQ(s_debugConsole.type, kDebugConsoleLPUART);
    EXPECT_EQ(s_debugConsole.instance, 0u);
    EXPECT_EQ(s_debugConsole.base, static_cast<void*>(LPUART0));
    EXPECT_EQ(s_debugConsole.ops.tx_union.LPUART_Send, &LPUART_HAL_SendDataPolling);
    EXPECT_EQ(s_debugConsole.ops.rx_union.LPUART_Receive, &LPUART_HAL_ReceiveDataPolling);
}

TEST_F(DebugConsoleTest, OpenConsoleRefusesEveryFurtherInitUnchanged)
{
    open();
    const debug_console_state_t before = s_debugConsole;
    struct Row {
        const char* name;
        uint32_t instance, baud;
        debug_console_device_type_t device;
    };
    const Row rows[] = {
        {"the same call again", 0, 19200, kDebugConsoleLPUART},
        {"another rate", 0, 115200, kDebugConsoleLPUART},
        {"another instance: refused before its check", 1, 19200, kDebugConsoleLPUART},
        {"no device", 0, 19200, kDebugConsoleNone},
        {"an unsupported device", 0, 19200, kDebugConsoleUART},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        device.bus().startRecording();
        debug_console_status_t status = kStatus_DEBUGCONSOLE_Success;
        const auto report = assertionReportOf([&] { status = DbgConsole_Init(row.instance, row.baud, row.device); });
        EXPECT_FALSE(report.has_value());
        EXPECT_EQ(status, kStatus_DEBUGCONSOLE_Failed);
        EXPECT_TRUE(device.bus().takeRecording().empty());
        expectRecordIs(before);
    }
}

TEST_F(DebugConsoleTest, UnsupportedDeviceIsRefusedAndLeavesTheConsoleClosedForALaterInit)
{
    const debug_console_device_type_t rows[] = {kDebugConsoleNone, kDebugConsoleLPSCI, kDebugConsoleUART,
                                                kDebugConsoleUSBCDC, static_cast<debug_console_device_type_t>(0xFF)};
    char text[] = "ab";
    for (const debug_console_device_type_t type : rows) {
        SCOPED_TRACE(static_cast<int>(type));
        device.bus().startRecording();
        EXPECT_EQ(DbgConsole_Init(0, 19200, type), kStatus_DEBUGCONSOLE_InvalidDevice);
        EXPECT_TRUE(device.bus().takeRecording().empty());
        EXPECT_FALSE(consoleOpen());
        // No operation was installed, so none may be called.
        EXPECT_EQ(debug_printf("x"), -1);
        EXPECT_EQ(_write(1, text, 2), -1);
        EXPECT_EQ(debug_getchar(), -1);
    }
    open();
    EXPECT_EQ(_write(1, text, 2), 2);
    EXPECT_EQ(line(), "ab");
}

TEST_F(DebugConsoleTest, InstanceOtherThanZeroEndsInTheClockGateAssertionWithNoLpuartAccess)
{
    device.bus().startRecording();
    const auto report = assertionReportOf([] { DbgConsole_Init(1, 19200, kDebugConsoleLPUART); });
    const AssertionReport expected{"../SDK/platform/system/src/clock/QT21H6/zmt_clock_QT21H6", 620,
                                   "CLOCK_SYS_EnableLpuartClock",
                                   "instance < sizeof(lpuartGateTable)/sizeof(lpuartGateTable[0])"};
    EXPECT_EQ(report, expected);
    EXPECT_TRUE(device.bus().takeRecording().empty()) << "the check comes before any register access";
    EXPECT_EQ(s_debugConsole.instance, 1u);
    // The record is not left half open: the report path finds the console closed, and a correct
    // call still opens it.
    EXPECT_FALSE(consoleOpen());
    open();
}

TEST_F(DebugConsoleTest, BaudRateOutOfToleranceKeepsTheDivisorAndStillOpens)
{
    // 3 Mbaud needs a divisor below 1 from 4 MHz; none comes within 3 %.
    EXPECT_EQ(DbgConsole_Init(0, 3000000, kDebugConsoleLPUART), kStatus_DEBUGCONSOLE_Success);
    EXPECT_EQ(device.lpuart0().value("BAUD"), kBaudReset);
    EXPECT_TRUE(consoleOpen());
    EXPECT_EQ(device.lpuart0().field("CTRL", 18, 2), 3u) << "receiver and transmitter enabled";
}

// ---- Output ------------------------------------------------------------------------------------

TEST_F(DebugConsoleTest, PrintfSendsEachFormattedCharacterAndReturnsTheCount)
{
    open();
    EXPECT_EQ(debug_printf("a=%d %s%c\n", -5, "ok", 0xE9), 9);
    EXPECT_EQ(debug_printf(""), 0);
    EXPECT_EQ(PRINTF("%u", 7u), 1);
    EXPECT_EQ(line(), "a=-5 ok\xE9\n7");
}

TEST_F(DebugConsoleTest, PutcharSendsTheLowByteAndReturnsIt)
{
    open();
    EXPECT_EQ(debug_putchar('A'), 'A');
    EXPECT_EQ(debug_putchar(0x1E9), 0xE9);
    EXPECT_EQ(PUTCHAR(-1), 0xFF);
    EXPECT_EQ(line(), "A\xE9\xFF");
}

struct WriteRow {
    const char* name;
    int handle;
    bool nullBuffer;
    int size;
    int result;
    const char* sent;
};

const WriteRow kWriteRows[] = {
    {"standard output", 1, false, 2, 2, "ab"},
    {"standard error", 2, false, 2, 2, "ab"},
    {"part of the buffer", 1, false, 1, 1, "a"},
    {"nothing to send", 2, false, 0, 0, ""},
    {"standard input", 0, false, 2, -1, ""},
    {"handle 3", 3, false, 2, -1, ""},
    {"handle -1", -1, false, 2, -1, ""},
    {"most negative handle", INT_MIN, false, 2, -1, ""},
    {"null buffer", 1, true, 2, -1, ""},
    {"null buffer, nothing to send", 2, true, 0, -1, ""},
    {"null buffer, standard input", 0, true, 2, -1, ""},
    {"negative size", 1, false, -1, -1, ""},
    {"most negative size", 2, false, INT_MIN, -1, ""},
};

TEST_F(DebugConsoleTest, WriteSendsToStandardOutputAndErrorOnly)
{
    open();
    for (const WriteRow& row : kWriteRows) {
        SCOPED_TRACE(row.name);
        sent.clear();
        char buffer[] = "ab";
        EXPECT_EQ(_write(row.handle, row.nullBuffer ? nullptr : buffer, row.size), row.result);
        EXPECT_EQ(line(), row.sent);
    }
}

struct ReadRow {
    const char* name;
    int handle;
    bool nullBuffer;
    int size;
    int result;
    std::string stored; // the buffer afterwards, guard bytes '#' included
};

const ReadRow kReadRows[] = {
    {"three bytes, end-of-line characters kept", 0, false, 3, 3, std::string("\r\n\0#", 4)},
    {"nothing to read", 0, false, 0, 0, "####"},
    {"standard output", 1, false, 3, -1, "####"},
    {"handle -1", -1, false, 3, -1, "####"},
    {"null buffer", 0, true, 3, -1, "####"},
    {"negative size", 0, false, -1, -1, "####"},
    {"most negative size", 0, false, INT_MIN, -1, "####"},
};

TEST_F(DebugConsoleTest, ReadWaitsForExactlyTheRequestedBytesFromStandardInput)
{
    open();
    for (const ReadRow& row : kReadRows) {
        SCOPED_TRACE(row.name);
        const std::string input("\r\n\0", 3);
        feed(input);
        const size_t queued = device.lpuart0().pendingInput();
        char buffer[4] = {'#', '#', '#', '#'};
        EXPECT_EQ(_read(row.handle, row.nullBuffer ? nullptr : buffer, row.size), row.result);
        EXPECT_EQ(std::string(buffer, sizeof buffer), row.stored);
        if (row.result <= 0) {
            EXPECT_EQ(device.lpuart0().pendingInput(), queued) << "no input is taken";
        }
        // Whatever is left belongs to no later row.
        char rest[8];
        const int left = static_cast<int>(device.lpuart0().pendingInput());
        ASSERT_EQ(_read(0, rest, left), left);
    }
    EXPECT_EQ(line(), "") << "input is not echoed";
}

// ---- Input -------------------------------------------------------------------------------------

TEST_F(DebugConsoleTest, GetcharReturnsEveryByteAsZeroTo255)
{
    open();
    feed(std::string("\xE9\x00\xFF\x7F", 4));
    EXPECT_EQ(debug_getchar(), 233);
    EXPECT_EQ(debug_getchar(), 0);
    EXPECT_EQ(GETCHAR(), 255);
    EXPECT_EQ(debug_getchar(), 127);
}

TEST_F(DebugConsoleTest, GetcharWaitsForInput)
{
    open();
    EXPECT_THROW(debug_getchar(), mulcon::model::HostStall);
}

// What the parser sees of one debug_scanf line, read back through a width-20 %c conversion into a
// buffer of guard characters (a %c conversion is not counted: 0 for a line, -1 for an empty one).
struct SeenLine {
    std::string text;
    int result;
};

struct LineRow {
    const char* name;
    std::string input;
    std::vector<SeenLine> lines;
};

const std::string k20 = "ABCDEFGHIJKLMNOPQRST";

const LineRow kLineRows[] = {
    {"leading CR, LF, CR skipped; the closing CR is not part of the line", "\r\n\r12.5\r", {{"12.5", 0}}},
    {"LF ends a line", "7\n", {{"7", 0}}},
    {"CR LF: the LF is skipped by the next line", "1\r\n2\r", {{"1", 0}, {"2", 0}}},
    {"backspace, delete and high bytes are ordinary", "1\b2\x7F\xE9\r", {{"1\b2\x7F\xE9", 0}}},
    {"spaces are kept", " 3 \r", {{" 3 ", 0}}},
    {"25 characters: the first 20 are the line, the rest the next one", k20 + "UVWXY\r", {{k20, 0}, {"UVWXY", 0}}},
    {"exactly 20 characters: parsed without waiting for the end of line", k20, {{k20, 0}}},
    {"the end of line after 20 characters is skipped as a leading one", k20 + "\r9\r", {{k20, 0}, {"9", 0}}},
    {"a NUL first: the line ends at CR and is empty to the parser",
     std::string(1, '\0') + "5\r7\r",
     {{"", -1}, {"7", 0}}},
    {"a NUL inside ends the parser's view of the line", "4" + std::string(1, '\0') + "5\r", {{"4", 0}}},
};

TEST_F(DebugConsoleTest, ScanfCollectsOneLineUpToTheEndOfLineOrTwentyCharacters)
{
    open();
    for (const LineRow& row : kLineRows) {
        SCOPED_TRACE(row.name);
        feed(row.input);
        for (const SeenLine& expected : row.lines) {
            char seen[IO_MAXLINE + 2];
            std::memset(seen, '#', sizeof seen);
            EXPECT_EQ(debug_scanf("%20c", seen), expected.result);
            const std::string text(seen, static_cast<size_t>(std::find(seen, seen + sizeof seen, '#') - seen));
            EXPECT_EQ(text, expected.text);
        }
        EXPECT_EQ(device.lpuart0().pendingInput(), 0u) << "no input is left over";
    }
    EXPECT_EQ(line(), "") << "input is not echoed";
}

TEST_F(DebugConsoleTest, ScanfHandsTheLineAndArgumentsToTheParser)
{
    open();
    feed("\r\n-12.5\r");
    float a = 0.0f;
    EXPECT_EQ(debug_scanf("%f\n", &a), 1);
    EXPECT_EQ(a, -12.5f);
    feed("3 0x1F\n");
    int i = 0;
    unsigned x = 0;
    EXPECT_EQ(SCANF("%d %x", &i, &x), 2);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(x, 0x1Fu);
}

TEST_F(DebugConsoleTest, ScanfWaitsForALineThatIsNotComplete)
{
    open();
    feed("\r\n12");
    int value = 0;
    EXPECT_THROW(debug_scanf("%d", &value), mulcon::model::HostStall);
}

// A format of `count` %d conversions on a line without digits: each stores 0 and is counted.
template <size_t... I> int scanCount(std::array<int, sizeof...(I)>& values, std::index_sequence<I...>)
{
    std::string format;
    for (size_t i = 0; i < sizeof...(I); ++i) {
        format += "%d";
    }
    return debug_scanf(format.c_str(), &values[I]...);
}

TEST_F(DebugConsoleTest, ScanfNarrowsTheParserCountToASigned8BitValue)
{
    open();
    feed("x\r");
    std::array<int, 127> upTo127{};
    EXPECT_EQ(scanCount(upTo127, std::make_index_sequence<127>{}), 127);
    feed("x\r");
    std::array<int, 128> count128{};
    EXPECT_EQ(scanCount(count128, std::make_index_sequence<128>{}), -128);
}

} // namespace
