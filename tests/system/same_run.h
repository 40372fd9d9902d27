// Two runs of one image and input that must not differ in anything the run shows, and the observer
// that makes the machine's bus take every read itself (it is told of each).
#pragma once

#include <gtest/gtest.h>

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
