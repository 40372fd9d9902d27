// Runs the console programs of the target tier in the simulator with their input: the whole
// console output must be exactly the given text, and the device must end held in _exit, with
// nothing after the text.
#include <gtest/gtest.h>

#include <string>

#include "run.h"

namespace {

struct ConsoleCase {
    const char* name;
    const char* program;
    std::string input;
    std::string output;
};

const ConsoleCase kCases[] = {
    {"install_handler_below_the_table", "assertion_reports", "l",
     "assertion \"ZMT_FEATURE_INTERRUPT_IRQ_MIN <= irqNumber\" failed: file "
     "\"../SDK/platform/system/src/interrupt/zmt_interrupt_manager\", line 70, function: INT_SYS_InstallHandler\n"},
    {"install_handler_above_the_table", "assertion_reports", "h",
     "assertion \"irqNumber <= ZMT_FEATURE_INTERRUPT_IRQ_MAX\" failed: file "
     "\"../SDK/platform/system/src/interrupt/zmt_interrupt_manager\", line 71, function: INT_SYS_InstallHandler\n"},
    {"lpuart_clock_of_instance_1", "assertion_reports", "c",
     "assertion \"instance < sizeof(lpuartGateTable)/sizeof(lpuartGateTable[0])\" failed: file "
     "\"../SDK/platform/system/src/clock/QT21H6/zmt_clock_QT21H6\", line 620, function: CLOCK_SYS_EnableLpuartClock\n"},
    {"platform_assert_func", "assertion_reports", "p",
     "ASSERT ERROR \" a > 0 \": file \"../Sources/main\" Line \"7\" function name \"main\" \n"},
    {"c_library_hook_without_function", "assertion_reports", "n",
     "assertion \"a > 0\" failed: file \"../Sources/main\", line 7\n"},
    {"report_lost_on_an_unrouted_pin", "assertion_reports", "u", ""},
    {"no_assertion_returns", "assertion_reports", "x", "case x returned\n"},
    {"console_on_instance_1_before_it_is_open", "report_console_instance", "",
     "assertion \"instance < sizeof(lpuartGateTable)/sizeof(lpuartGateTable[0])\" failed: file "
     "\"../SDK/platform/system/src/clock/QT21H6/zmt_clock_QT21H6\", line 620, function: CLOCK_SYS_EnableLpuartClock\n"},
    {"systick_at_999_hz_before_the_console_is_open", "report_systick_999hz", "",
     "assertion \"divider != 0U\" failed: file \"../Generated_Code/tickbase\", line 100, function: OSA_TimeInit\n"},
    {"init_twice_and_the_c_library_hooks", "console_hooks", "a\r\n",
     "closed: -1\nfirst init: 0\nsecond init: 3\nout\nerr\nwrite(0): -1\nread: 3 [61 d a]\n"},
};

class TargetConsole : public testing::TestWithParam<ConsoleCase> {};

TEST_P(TargetConsole, PrintsExactlyItsTextAndStopsInExit)
{
    const ConsoleCase& c = GetParam();
    const std::string image = std::string(MULCON_TARGET_PROGRAMS_DIR) + "/" + c.program + ".elf";
    const mulcon::sim::RunResult r = mulcon::sim::run(image, c.input);
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(r.inputConsumed, c.input.size());
    EXPECT_EQ(r.exit, mulcon::sim::StopKind::Halt) << r.reason;
    EXPECT_NE(r.reason.find("(_exit)"), std::string::npos) << r.reason;
    EXPECT_TRUE(r.guestErrors.empty()) << r.guestErrors.front();
}

INSTANTIATE_TEST_SUITE_P(Programs, TargetConsole, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ConsoleCase>& info) { return std::string(info.param.name); });

} // namespace
