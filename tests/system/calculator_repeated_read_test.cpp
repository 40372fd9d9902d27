// The calculator with fast-forward off, where the core repeats the polls' reads the bus promised it,
// against the same run with every read taken by the bus (a bus observer is told of each): output,
// cycles, instructions and the run's end are the same, with on-demand and line-rate input (where
// the receiver overruns). The same with fast-forward on, where the polls' reads, the events due at
// them included, take the bus's direct paths while rounds are skipped.
#include <gtest/gtest.h>

#include <string>

#include "run.h"
#include "same_run.h"

#ifndef MULCON_IMAGE_PATH
#error "MULCON_IMAGE_PATH must name the firmware image"
#endif

namespace {

using mulcon::model::InputTiming;

std::string exchanges(int count)
{
    std::string input;
    for (int i = 0; i < count; ++i) {
        input += std::to_string(i) + ".25\n" + std::to_string(3 * i + 1) + "\n";
    }
    return input;
}

TEST(CalculatorRepeatedRead, RunsAsWithEveryReadTakenByTheBus)
{
    const std::string input = exchanges(4);
    for (const InputTiming timing : {InputTiming::OnDemand, InputTiming::LineRate}) {
        SCOPED_TRACE(timing == InputTiming::OnDemand ? "on demand" : "line rate");
        const auto [repeated, taken] = runBothWays(MULCON_IMAGE_PATH, input, timing, 40'000'000);
        // At the line rate the burst overruns the receiver: the firmware sees only part of it.
        const char* const shown = timing == InputTiming::OnDemand ? "3.250000 * 10.000000 = 32.500000" : "a * b = c";
        ASSERT_NE(taken.output.find(shown), std::string::npos) << taken.output;
        expectSameRun(repeated, taken);
    }
}

TEST(CalculatorRepeatedRead, SkippingRunsAsWithEveryReadTakenByTheBus)
{
    const std::string input = exchanges(6);
    for (const InputTiming timing : {InputTiming::OnDemand, InputTiming::LineRate}) {
        SCOPED_TRACE(timing == InputTiming::OnDemand ? "on demand" : "line rate");
        mulcon::sim::RunOptions options;
        options.inputTiming = timing;
        options.maxCycles = 60'000'000;
        const mulcon::sim::RunResult direct = mulcon::sim::run(MULCON_IMAGE_PATH, input, options);
        AllBusAccesses observer;
        options.observer = &observer;
        const mulcon::sim::RunResult taken = mulcon::sim::run(MULCON_IMAGE_PATH, input, options);
        ASSERT_NE(taken.output.find(" = "), std::string::npos) << taken.output;
        expectSameRun(direct, taken);
        EXPECT_EQ(direct.stats.seconds, taken.stats.seconds);
        EXPECT_EQ(direct.stats.exceptions, taken.stats.exceptions);
    }
}

} // namespace
