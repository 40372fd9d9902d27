// Runtime hooks against the device model: the heap break of _sbrk between its link-time bounds,
// the C library's standard assertion text on the console (opening the console when bring-up has
// not), and the platform's own report, which does not return.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>

#include "device.h"
#include "host_access.h"
#include "support/clock_setup.h"
#include "support/pin_setup.h"
#include "zmt_debug_console.h"
#include "zmt_misc_utilities.h"

// Stand-ins for the linker's heap bounds: a heap of 16 bytes.
extern "C" {
alignas(8) char test_heap[16];
}
asm(".globl end\n .set end, test_heap\n"
    ".globl __HeapLimit\n .set __HeapLimit, test_heap + 16\n");

namespace {

constexpr int kRefused = -1;

// One _sbrk call: the increment, the result as an offset from `end` (or kRefused), and errno.
struct BreakStep {
    const char* name;
    int incr;
    int result;
    int error;
};

const BreakStep kBreakSteps[] = {
    {"the first call starts at end", 0, 0, 0},
    {"half the heap", 8, 0, 0},
    {"the break moved", 0, 8, 0},
    {"one byte more than is left", 9, kRefused, ENOMEM},
    {"a refusal leaves the break", 0, 8, 0},
    {"exactly up to __HeapLimit", 8, 8, 0},
    {"nothing left", 1, kRefused, ENOMEM},
    {"largest increment", INT_MAX, kRefused, ENOMEM},
    {"all of it back", -16, 16, 0},
    {"never below end", -1, kRefused, ENOMEM},
    {"most negative increment", INT_MIN, kRefused, ENOMEM},
    {"the break is at end again", 0, 0, 0},
};

TEST(Sbrk, MovesTheBreakWithinEndAndHeapLimitOnly)
{
    for (const BreakStep& step : kBreakSteps) {
        SCOPED_TRACE(step.name);
        errno = 0;
        const caddr_t result = _sbrk(step.incr);
        if (step.result == kRefused) {
            EXPECT_EQ(result, reinterpret_cast<caddr_t>(-1));
        } else {
            EXPECT_EQ(result, test_heap + step.result);
        }
        EXPECT_EQ(errno, step.error);
    }
}

// ---- Assertion reports -------------------------------------------------------------------------

struct ReportRow {
    const char* name;
    uint32_t lpuartSource; // SOPT2.LPUART0SRC as bring-up left it
    uint32_t openAtBaud;   // the console already open at this rate, or 0
    const char* func;
    const char* text;
    uint32_t sourceAfter;
    double baudAfter;
};

const ReportRow kReportRows[] = {
    {"console closed, no LPUART clock chosen: opened as bring-up does", 0, 0, "g",
     "assertion \"x < 1\" failed: file \"../f\", line 12, function: g\n", 3, 4000000.0 / (26 * 8)},
    {"console closed, bring-up's clock kept", 1, 0, "g",
     "assertion \"x < 1\" failed: file \"../f\", line 12, function: g\n", 1, 19200.0},
    {"console open: its settings kept", 3, 115200, "g",
     "assertion \"x < 1\" failed: file \"../f\", line 12, function: g\n", 3, 4000000.0 / (17 * 2)},
    {"no function name", 3, 19200, nullptr, "assertion \"x < 1\" failed: file \"../f\", line 12\n", 3,
     4000000.0 / (26 * 8)},
};

TEST(AssertReport, WritesTheStandardTextToTheConsoleOpeningItWhenNeeded)
{
    for (const ReportRow& row : kReportRows) {
        SCOPED_TRACE(row.name);
        mulcon::model::Device device;
        mulcon::model::HostDeviceScope scope(device);
        s_debugConsole = debug_console_state_t{};
        mulcon::test::presetResetClocks(device);
        mulcon::test::presetConsolePins(device);
        device.sim().setField("SOPT2", 26, 2, row.lpuartSource);
        if (row.openAtBaud != 0) {
            ASSERT_EQ(DbgConsole_Init(0, row.openAtBaud, kDebugConsoleLPUART), kStatus_DEBUGCONSOLE_Success);
        }
        std::string line;
        device.lpuart0().setTransmitSink([&](uint8_t b) { line.push_back(static_cast<char>(b)); });

        assert_report("../f", 12, row.func, "x < 1");
        while (device.timeline().hasPendingEvents()) {
            device.timeline().advanceTo(device.timeline().nextEventTime());
        }

        EXPECT_EQ(line, row.text);
        EXPECT_EQ(device.sim().field("SOPT2", 26, 2), row.sourceAfter);
        EXPECT_NEAR(device.lpuart0().effectiveBaud(), row.baudAfter, 1e-6);
    }
}

TEST(AssertFuncDeathTest, DoesNotReturn)
{
    mulcon::model::Device device;
    mulcon::model::HostDeviceScope scope(device);
    mulcon::test::presetResetClocks(device);
    EXPECT_EXIT(assert_func("../f", 3, "g", "x"), ::testing::ExitedWithCode(1), "");
}

} // namespace
