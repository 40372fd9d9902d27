// Runs every target test program in the simulator: each check it reports must pass, and it must
// end by returning from main into the C library's _exit.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "run.h"
#include "target_program_list.h"

namespace {

class TargetProgram : public testing::TestWithParam<std::string> {};

TEST_P(TargetProgram, ReportsEveryCheckPassedAndEndsAtExit)
{
    const std::string image = std::string(MULCON_TARGET_PROGRAMS_DIR) + "/" + GetParam() + ".elf";
    const mulcon::sim::RunResult r = mulcon::sim::run(image, "");
    std::istringstream lines(r.output);
    int checks = 0;
    std::string done;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("done: ", 0) == 0) {
            done = line;
        } else if (line.rfind("ok ", 0) == 0) {
            ++checks;
        } else if (!line.empty()) {
            ADD_FAILURE() << line;
        }
    }
    EXPECT_GT(checks, 0) << r.output;
    EXPECT_EQ(done, "done: " + std::to_string(checks) + " passed, 0 failed") << r.output;
    EXPECT_EQ(r.exit, mulcon::sim::StopKind::Halt) << r.reason;
    EXPECT_NE(r.reason.find("(_exit)"), std::string::npos) << r.reason;
    EXPECT_TRUE(r.guestErrors.empty()) << r.guestErrors.front();
}

INSTANTIATE_TEST_SUITE_P(Programs, TargetProgram, testing::ValuesIn(targetProgramList(MULCON_TARGET_PROGRAMS)),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
