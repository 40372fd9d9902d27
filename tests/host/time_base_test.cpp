// The OS abstraction's task pool and the SysTick time base against the device model.
#include <gtest/gtest.h>

#include "device.h"
#include "host_access.h"
#include "mcglite/zmt_mcglite_hal.h"
#include "support/assert_capture.h"
#include "support/clock_setup.h"
#include "tickbase.h"
#include "zmt_os_abstraction_bm.h"

namespace {

class TimeBaseTest : public ::testing::Test {
  protected:
    void coreAt48MHz() { mulcon::test::presetResetClocks(device); }
    mulcon::model::Device device;
    mulcon::model::HostDeviceScope scope{device};
};

TEST_F(TimeBaseTest, TaskInitChainsThePoolAndEmptiesTheList)
{
    task_init();
    const task_control_block_t* block = g_freeTaskControlBlock;
    for (int i = 0; i < TASK_MAX_NUM; ++i) {
        ASSERT_EQ(block, &g_taskControlBlockPool[i]) << "entry " << i;
        EXPECT_EQ(block->p_func, nullptr);
        EXPECT_EQ(block->prev, nullptr);
        block = block->next;
    }
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(g_taskListHead.next, &g_taskListHead);
    EXPECT_EQ(g_taskListHead.prev, &g_taskListHead);
}

TEST_F(TimeBaseTest, TimeInitProgramsAOneMillisecondTickAtPriorityOne)
{
    coreAt48MHz();
    device.scb().setValue("SHP", 0x00C00000u, 1); // PendSV's priority must survive
    EXPECT_EQ(OSA_Init(), kStatus_OSA_Success);

    EXPECT_EQ(device.systick().value("LOAD"), 47999u);
    EXPECT_EQ(device.systick().value("CTRL") & 7u, 7u);
    EXPECT_EQ(device.scb().value("SHP", 1), 0x40C00000u);
    EXPECT_EQ(device.scb().systemPriority(15), 1u);

    // One request every 48000 core clocks.
    const auto start = device.timeline().now();
    device.timeline().advanceTo(start + 48000u * 10u);
    EXPECT_EQ(device.systick().wraps(), 10u);
    EXPECT_TRUE(device.scb().sysTickPending());
}

TEST_F(TimeBaseTest, TimeInitStopsTheCounterBeforeReprogrammingIt)
{
    coreAt48MHz();
    device.bus().startRecording();
    OSA_TimeInit();
    const auto accesses = device.bus().takeRecording();
    ASSERT_GE(accesses.size(), 4u);
    EXPECT_EQ(accesses[0],
              (mulcon::model::Access{0xE000E010u, 0xE000E010u, 32, mulcon::model::AccessForm::Plain, true, 0u}));
    EXPECT_EQ(accesses[1],
              (mulcon::model::Access{0xE000E018u, 0xE000E018u, 32, mulcon::model::AccessForm::Plain, true, 0u}));
    EXPECT_EQ(accesses.back(),
              (mulcon::model::Access{0xE000E010u, 0xE000E010u, 32, mulcon::model::AccessForm::Plain, true, 7u}));
}

TEST_F(TimeBaseTest, ASysTickClockBelowOneKilohertzIsAnAssertion)
{
    // The external clock drives the core at 999 Hz: 999 * 1000 / 1000000 truncates to 0.
    device.mcg().setField("S", 2, 2, 2);
    device.sim().setValue("CLKDIV1", 0u);
    const uint32_t saved = g_xtal0ClkFreq;
    g_xtal0ClkFreq = 999u;
    const mulcon::test::AssertionReport expected{"../Generated_Code/tickbase", 100, "OSA_TimeInit", "divider != 0U"};
    const auto report = mulcon::test::assertionReportOf([] { OSA_TimeInit(); });
    g_xtal0ClkFreq = saved;
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(*report, expected);
    EXPECT_EQ(device.systick().value("LOAD"), 0u) << "LOAD must not be written";
}

TEST_F(TimeBaseTest, HandlerCountsMillisecondsModulo65536)
{
    SwTimerIsrCounter = 65534u;
    SysTick_Handler();
    EXPECT_EQ(OSA_TimeGetMsec(), 65535u);
    SysTick_Handler();
    EXPECT_EQ(OSA_TimeGetMsec(), 0u);
}

TEST(TimeDiff, AssumesAtMostOneWrap)
{
    struct Case {
        uint32_t start, end, expected;
    };
    const Case cases[] = {{65530, 4, 10}, {5, 5, 0}, {0, 65535, 65535}, {1, 0, 65535}, {100, 250, 150}};
    for (const Case& c : cases) {
        EXPECT_EQ(OSA_TimeDiff(c.start, c.end), c.expected) << c.start << " -> " << c.end;
    }
}

} // namespace
