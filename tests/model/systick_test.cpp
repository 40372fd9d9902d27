// SysTick at register level in virtual time: the count from LOAD, the request at each count to
// zero, COUNTFLAG, the two clock sources and the writes that restart or stop the counter.
#include <gtest/gtest.h>

#include "device.h"

namespace {

using mulcon::model::Cycles;

constexpr uint32_t kCtrl = 0xE000E010u;
constexpr uint32_t kLoad = 0xE000E014u;
constexpr uint32_t kVal = 0xE000E018u;
constexpr uint32_t kEnable = 1u << 0;
constexpr uint32_t kTickInt = 1u << 1;
constexpr uint32_t kCoreClock = 1u << 2;
constexpr uint32_t kCountFlag = 1u << 16;

class SysTickTest : public testing::Test {
  protected:
    uint32_t read(uint32_t address) { return device.bus().read(address, 32).value; }
    void write(uint32_t address, uint32_t value) { device.bus().write(address, 32, value); }
    void advance(Cycles cycles) { device.timeline().advanceBy(cycles); }
    void start(uint32_t load, uint32_t ctrl)
    {
        write(kLoad, load);
        write(kVal, 0);
        write(kCtrl, ctrl);
    }
    bool pending() { return device.scb().sysTickPending(); }

    mulcon::model::Device device;
};

TEST_F(SysTickTest, LoadsReloadOnTheFirstTickAndCountsDownToZero)
{
    start(99, kEnable | kCoreClock);
    EXPECT_EQ(read(kVal), 0u);
    advance(1);
    EXPECT_EQ(read(kVal), 99u);
    advance(98);
    EXPECT_EQ(read(kVal), 1u);
    EXPECT_EQ(read(kCtrl) & kCountFlag, 0u);
    advance(1);
    EXPECT_EQ(read(kVal), 0u);
    EXPECT_EQ(read(kCtrl) & kCountFlag, kCountFlag);
    EXPECT_EQ(read(kCtrl) & kCountFlag, 0u) << "COUNTFLAG clears when CTRL is read";
    advance(1);
    EXPECT_EQ(read(kVal), 99u);
}

TEST_F(SysTickTest, RequestsTheExceptionAtEachCountToZeroWhileTickIntIsSet)
{
    start(999, kEnable | kTickInt | kCoreClock);
    advance(999);
    EXPECT_FALSE(pending());
    advance(1);
    EXPECT_TRUE(pending());
    device.scb().setSysTickPending(false);
    advance(1000);
    EXPECT_TRUE(pending());
    EXPECT_EQ(device.systick().wraps(), 2u);
}

TEST_F(SysTickTest, WithoutTickIntOnlyCountflagIsSet)
{
    start(9, kEnable | kCoreClock);
    advance(10);
    EXPECT_FALSE(pending());
    EXPECT_EQ(read(kCtrl) & kCountFlag, kCountFlag);
}

TEST_F(SysTickTest, TheReferenceClockCountsEverySixteenCoreCycles)
{
    start(9, kEnable | kTickInt);
    advance(159);
    EXPECT_FALSE(pending());
    advance(1);
    EXPECT_TRUE(pending());
}

TEST_F(SysTickTest, AWriteToValClearsTheCountAndCountflag)
{
    start(99, kEnable | kCoreClock);
    advance(150); // wrapped once, 50 counts into the next period
    write(kVal, 1234);
    EXPECT_EQ(read(kVal), 0u);
    EXPECT_EQ(read(kCtrl) & kCountFlag, 0u);
    advance(100);
    EXPECT_EQ(read(kVal), 0u) << "a full period from the cleared counter";
    EXPECT_EQ(read(kCtrl) & kCountFlag, kCountFlag);
}

TEST_F(SysTickTest, ADisabledCounterHoldsItsValue)
{
    start(99, kEnable | kCoreClock);
    advance(31); // 99 at the first tick, then 30 more
    write(kCtrl, kCoreClock);
    const uint32_t held = read(kVal);
    EXPECT_EQ(held, 69u);
    advance(1000);
    EXPECT_EQ(read(kVal), held);
    write(kCtrl, kEnable | kCoreClock);
    advance(69);
    EXPECT_EQ(read(kVal), 0u);
}

TEST_F(SysTickTest, AZeroReloadStopsTheCounterOnceItReachesZero)
{
    start(4, kEnable | kTickInt | kCoreClock);
    advance(3);
    write(kLoad, 0);
    advance(2);
    EXPECT_TRUE(pending());
    device.scb().setSysTickPending(false);
    advance(10000);
    EXPECT_FALSE(pending());
    EXPECT_EQ(read(kVal), 0u);
    EXPECT_FALSE(device.timeline().hasPendingEvents());
}

} // namespace
