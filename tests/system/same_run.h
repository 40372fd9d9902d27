// Two runs of one image and input that must not differ in anything the run shows, and the observer
// that makes the machine's bus take every read itself (it is told of each).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "run.h"

class AllBusAccesses : public mulcon::sim::CoreObserver {
  public:
    bool wantsInstructions() const override { return false; }
    bool wantsBranches() const override { return false; }
};

inline void expectSameRun(const mulcon::sim::RunResult& a, const mulcon::sim::RunResult& b)
{
    EXPECT_EQ(a.output, b.output);
    EXPECT_EQ(a.exit, b.exit);
    EXPECT_EQ(a.reason, b.reason);
    EXPECT_EQ(a.inputConsumed, b.inputConsumed);
    EXPECT_EQ(a.stats.instructions, b.stats.instructions);
    EXPECT_EQ(a.stats.cycles, b.stats.cycles);
    EXPECT_EQ(a.stats.uartOverruns, b.stats.uartOverruns);
    EXPECT_EQ(a.guestErrors, b.guestErrors);
}

// One run with fast-forward off, where the core repeats the reads the bus promised it, and the same
// run with every read taken by the bus.
struct RunBothWays {
    mulcon::sim::RunResult repeated, taken;
};

inline RunBothWays runBothWays(const std::string& image, const std::string& input, mulcon::model::InputTiming timing,
                               uint64_t maxCycles)
{
    mulcon::sim::RunOptions options;
    options.fastForward = false;
    options.inputTiming = timing;
    options.maxCycles = maxCycles;
    RunBothWays runs{mulcon::sim::run(image, input, options), {}};
    AllBusAccesses observer;
    options.observer = &observer;
    runs.taken = mulcon::sim::run(image, input, options);
    return runs;
}
