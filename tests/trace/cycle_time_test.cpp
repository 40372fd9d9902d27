// Core cycles to nanoseconds while the core clock changes.
#include <gtest/gtest.h>

#include "cycle_time.h"

using mulcon::trace::CycleTime;

namespace {

TEST(CycleTimeTest, ConvertsAtTheClockInForce)
{
    CycleTime time(0, 48000000);
    EXPECT_DOUBLE_EQ(time.nanoseconds(2496), 52000.0) << "one bit at 19230.77 baud";
    EXPECT_DOUBLE_EQ(time.nanoseconds(1), 1e9 / 48e6);
}

TEST(CycleTimeTest, CarriesTheTimeAcrossAClockChange)
{
    CycleTime time(0, 8000000);
    time.setClock(800, 48000000); // 100 us at 8 MHz
    EXPECT_DOUBLE_EQ(time.nanoseconds(800), 100000.0);
    EXPECT_DOUBLE_EQ(time.nanoseconds(848), 101000.0);
    EXPECT_EQ(time.clock(), 48000000u);
}

TEST(CycleTimeTest, StartsWhereItIsAttached)
{
    CycleTime time(1000, 1000000);
    EXPECT_DOUBLE_EQ(time.nanoseconds(1000), 0.0);
    EXPECT_DOUBLE_EQ(time.nanoseconds(1003), 3000.0);
}

TEST(CycleTimeTest, StoppedClockOrSameRateChangesNothing)
{
    CycleTime time(0, 8000000);
    time.setClock(80, 0);
    time.setClock(160, 8000000);
    EXPECT_EQ(time.clock(), 8000000u);
    EXPECT_DOUBLE_EQ(time.nanoseconds(800), 100000.0);
}

} // namespace
