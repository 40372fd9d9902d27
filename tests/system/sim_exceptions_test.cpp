// Exception entry and return through the simulator core: stacking, resumption, PRIMASK, NMI, SVC,
// the vector table through VTOR.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "run.h"
#include "sim_images.h"

namespace {

using mulcon::sim::RunResult;
using mulcon::sim::StopKind;

RunResult runExceptions(const std::string& choice)
{
    return mulcon::sim::run(simImage("exceptions"), choice);
}

// What the image's checksum loop computes when nothing disturbs it.
std::string undisturbedChecksum(uint32_t count)
{
    uint32_t a = 1, b = 3, c = 0, m = 0;
    for (uint32_t n = 0; n < count; ++n) {
        const uint32_t sum = a + b;
        c += sum < a ? 1u : 0u;
        a = sum;
        b ^= a;
        m += a;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%08X %08X %08X %08X ", a, b, c, m);
    return text;
}

TEST(SimExceptions, SysTickInterruptsResumeWithEveryRegisterAndFlagIntact)
{
    const RunResult r = runExceptions("r");
    ASSERT_EQ(r.exit, StopKind::Halt) << r.reason;
    const std::string expected = undisturbedChecksum(20000);
    ASSERT_EQ(r.output.substr(0, expected.size()), expected) << r.output;
    const unsigned long ticks = std::stoul(r.output.substr(expected.size()));
    // 9 cycles a round (the taken branch takes 2), a tick every 997 cycles and 42 cycles for each
    // interruption (entry 15, handler 12, return 15): about 188 interruptions, each a handler run.
    EXPECT_GE(ticks, 183u);
    EXPECT_LE(ticks, 193u);
    EXPECT_EQ(r.stats.exceptions, ticks);
}

TEST(SimExceptions, PrimaskHoldsSysTickPendingUntilItClears)
{
    const RunResult r = runExceptions("p");
    EXPECT_EQ(r.output, "pending=1 masked=0 after=1\n");
}

TEST(SimExceptions, NmiIsTakenWithPrimaskSet)
{
    EXPECT_EQ(runExceptions("n").output, "nmi=1\n");
}

TEST(SimExceptions, SvcRunsItsHandlerAndReturns)
{
    EXPECT_EQ(runExceptions("s").output, "svc=1\n");
}

TEST(SimExceptions, VectorsComeFromTheTableVtorPointsAt)
{
    EXPECT_EQ(runExceptions("v").output, "alt=1 flash=0\n");
}

// Everything that takes time, as the observers are told it: each instruction with its cycles, the
// rounds fast-forward skipped, exception entries and returns.
class TimeAccount : public mulcon::sim::CoreObserver {
  public:
    void instructionExecuted(uint32_t, uint32_t cycles) override
    {
        ++instructions;
        accounted += cycles;
    }
    void loopSkipped(uint32_t, uint64_t cycles, uint64_t skippedInstructions) override
    {
        instructions += skippedInstructions;
        accounted += cycles;
    }
    void exceptionEntered(uint32_t, uint32_t) override
    {
        ++entries;
        accounted += mulcon::sim::Machine::kExceptionEntryCycles;
    }
    void exceptionReturned(uint32_t, uint32_t) override { ++returns; }
    void branchTaken(uint32_t, uint32_t, mulcon::sim::BranchKind kind) override
    {
        ++kinds[static_cast<size_t>(kind)];
        if (kind == mulcon::sim::BranchKind::ExceptionReturn) {
            accounted += mulcon::sim::Machine::kExceptionReturnCycles;
        }
    }
    uint64_t instructions = 0, accounted = 0, entries = 0, returns = 0;
    std::array<uint64_t, 4> kinds{};
};

TEST(SimExceptions, ObserversAreToldEveryInstructionBranchAndException)
{
    TimeAccount account;
    mulcon::sim::RunOptions options;
    options.observer = &account;
    const RunResult r = mulcon::sim::run(simImage("exceptions"), "r", options);
    ASSERT_EQ(r.exit, StopKind::Halt) << r.reason;
    EXPECT_EQ(account.instructions, r.stats.instructions);
    EXPECT_EQ(account.entries, r.stats.exceptions);
    EXPECT_EQ(account.returns, account.entries) << "SysTick stops before the end, every handler returned";
    using mulcon::sim::BranchKind;
    EXPECT_EQ(account.kinds[static_cast<size_t>(BranchKind::ExceptionReturn)], account.returns);
    EXPECT_GT(account.kinds[static_cast<size_t>(BranchKind::Call)], 0u);
    EXPECT_GT(account.kinds[static_cast<size_t>(BranchKind::Return)], 0u);
    EXPECT_GT(account.kinds[static_cast<size_t>(BranchKind::Plain)], 20000u) << "the checksum loop's branch";
    // What the run took beyond that is the last character leaving the line at the halt: at most a
    // frame of 10 bits of 208 cycles.
    ASSERT_LE(account.accounted, r.stats.cycles);
    EXPECT_LE(r.stats.cycles - account.accounted, 10u * 208u);
}

} // namespace
