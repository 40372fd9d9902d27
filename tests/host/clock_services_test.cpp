// Clock services against the device model: core, OSC0, LPUART and SysTick frequencies from the
// registers, the LPUART clock source and gate, and the gate's instance check.
#include <gtest/gtest.h>

#include <vector>

#include "clock/zmt_clock_manager.h"
#include "device.h"
#include "host_access.h"
#include "mcglite/zmt_mcglite_hal.h"
#include "support/assert_capture.h"
#include "support/clock_setup.h"
#include "support/recorded_access.h"

using mulcon::model::Access;
using namespace mulcon::test;

namespace {

class ClockServicesTest : public ::testing::Test {
  protected:
    ClockServicesTest()
    {
        presetResetClocks(device);
        g_xtal0ClkFreq = 32768;
    }
    ~ClockServicesTest() override { g_xtal0ClkFreq = 0; }

    mulcon::model::Device device;
    mulcon::model::HostDeviceScope scope{device};
};

struct CoreRow {
    const char* name;
    uint8_t c1, c2, sc;
    uint32_t clkdiv1;
    uint32_t core, systickCore, systickExtRef;
};

const CoreRow kCoreRows[] = {
    {"reset and bring-up: HIRC", 0x02, 0x05, 0x02, 0x00010000u, 48000000, 48000000, 3000000},
    {"LIRC 2 MHz, FCRDIV 0, OUTDIV1 15", 0x42, 0x00, 0x00, 0xF0010000u, 125000, 125000, 7812},
    {"LIRC 8 MHz, FCRDIV 1, OUTDIV1 2", 0x42, 0x01, 0x02, 0x20000000u, 1333333, 1333333, 83333},
    {"EXT 32768 Hz, OUTDIV1 1", 0x82, 0x00, 0x02, 0x10000000u, 16384, 16384, 1024},
    {"reserved source status", 0xC2, 0x01, 0x02, 0x00000000u, 0, 0, 0},
};

TEST_F(ClockServicesTest, CoreAndSystickClocksFollowSourceAndDividers)
{
    for (const CoreRow& row : kCoreRows) {
        SCOPED_TRACE(row.name);
        device.mcg().setValue("C1", row.c1);
        device.mcg().setValue("C2", row.c2);
        device.mcg().setValue("SC", row.sc);
        device.mcg().setField("S", 2, 2, row.c1 >> 6);
        device.sim().setValue("CLKDIV1", row.clkdiv1);
        EXPECT_EQ(CLOCK_SYS_GetCoreClockFreq(), row.core);
        device.systick().setValue("CTRL", 0x4u);
        EXPECT_EQ(CLOCK_SYS_GetSystickFreq(), row.systickCore);
        device.systick().setValue("CTRL", 0x0u);
        EXPECT_EQ(CLOCK_SYS_GetSystickFreq(), row.systickExtRef);
    }
}

TEST_F(ClockServicesTest, SystickFrequencyReadsCtrlPlainly)
{
    device.systick().setValue("CTRL", 0x4u);
    device.bus().startRecording();
    EXPECT_EQ(CLOCK_SYS_GetSystickFreq(), 48000000u);
    const std::vector<Access> accesses = device.bus().takeRecording();
    ASSERT_FALSE(accesses.empty());
    EXPECT_EQ(accesses.front(), plainRead(&SysTick->CTRL, 32, 0x4u));
}

struct SystickSrcRow {
    uint32_t before;
    clock_systick_src_t src;
    uint32_t after;
};

TEST_F(ClockServicesTest, SystickSourceIsAPlainReadModifyWriteOfClksource)
{
    const SystickSrcRow rows[] = {
        {0x00000002u, kClockSystickSrcCore, 0x00000006u},
        {0x00000006u, kClockSystickSrcExtRef, 0x00000002u},
        {0x00000004u, kClockSystickSrcCore, 0x00000004u},
    };
    for (const SystickSrcRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "CTRL 0x" << std::hex << row.before << " source " << int(row.src));
        device.systick().setValue("CTRL", row.before);
        device.bus().startRecording();
        CLOCK_SYS_SetSystickSrc(row.src);
        const std::vector<Access> expected = {plainRead(&SysTick->CTRL, 32, row.before),
                                              plainWrite(&SysTick->CTRL, 32, row.after)};
        EXPECT_EQ(device.bus().takeRecording(), expected);
    }
}

struct LpuartClockRow {
    const char* name;
    clock_lpuart_src_t src;
    uint8_t oscCr;
    uint32_t xtal0;
    bool hircStopped;
    uint32_t freq;
};

const LpuartClockRow kLpuartClockRows[] = {
    {"MCGIRCLK after reset", kClockLpuartSrcMcgIrClk, 0x80, 32768, false, 4000000},
    {"OSC0ERCLK enabled", kClockLpuartSrcOsc0erClk, 0x80, 32768, false, 32768},
    {"OSC0ERCLK disabled", kClockLpuartSrcOsc0erClk, 0x00, 32768, false, 0},
    {"OSC0ERCLK with no crystal known", kClockLpuartSrcOsc0erClk, 0x80, 0, false, 0},
    {"no clock selected", kClockLpuartSrcNone, 0x80, 32768, false, 0},
    {"IRC48M", kClockLpuartSrcIrc48M, 0x80, 32768, false, 48000000},
    {"IRC48M with HIRC stopped", kClockLpuartSrcIrc48M, 0x80, 32768, true, 48000000},
};

TEST_F(ClockServicesTest, LpuartClockFollowsItsSourceForEveryInstanceNumber)
{
    for (const LpuartClockRow& row : kLpuartClockRows) {
        for (const uint32_t instance : {0u, 5u}) {
            SCOPED_TRACE(testing::Message() << row.name << ", instance " << instance);
            presetResetClocks(device);
            device.sim().setField("SOPT2", 26, 2, row.src);
            device.osc().setValue("CR", row.oscCr);
            g_xtal0ClkFreq = row.xtal0;
            if (row.hircStopped) {
                device.mcg().setValue("C1", 0x42u);
                device.mcg().setField("S", 2, 2, 1u);
                device.mcg().setValue("MC", 0x00u);
            }
            EXPECT_EQ(CLOCK_SYS_GetLpuartFreq(instance), row.freq);
        }
    }
}

TEST_F(ClockServicesTest, Osc0ReferenceIsOneUbfxOfErclken)
{
    device.bus().startRecording();
    EXPECT_EQ(CLOCK_SYS_GetOsc0ExternalRefClockFreq(), 32768u);
    const std::vector<Access> expected = {ubfx(MULCON_FIELD(OSC, OSC, CR, ERCLKEN), 1)};
    EXPECT_EQ(device.bus().takeRecording(), expected);
}

TEST_F(ClockServicesTest, LpuartSourceIsOneBfiOfLpuart0src)
{
    device.bus().startRecording();
    CLOCK_SYS_SetLpuartSrc(0, kClockLpuartSrcMcgIrClk);
    const std::vector<Access> expected = {bfi(MULCON_FIELD(SIM, SIM, SOPT2, LPUART0SRC), 3)};
    EXPECT_EQ(device.bus().takeRecording(), expected);
    EXPECT_EQ(device.sim().field("SOPT2", 26, 2), 3u);
}

TEST_F(ClockServicesTest, LpuartGateSetsOnlyItsBit)
{
    for (const uint32_t before : {0x00000000u, 0x00000600u, 0x00000200u}) {
        SCOPED_TRACE(testing::Message() << "SCGC5 0x" << std::hex << before);
        device.sim().setValue("SCGC5", before);
        device.bus().startRecording();
        CLOCK_SYS_EnableLpuartClock(0);
        const std::vector<Access> expected = {bfi(MULCON_FIELD(SIM, SIM, SCGC5, LPUART0), 1)};
        EXPECT_EQ(device.bus().takeRecording(), expected);
        EXPECT_EQ(device.sim().value("SCGC5"), before | (1u << 20));
    }
}

TEST_F(ClockServicesTest, LpuartGateOfAnotherInstanceIsAnAssertionAndWritesNothing)
{
    for (const uint32_t instance : {1u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(testing::Message() << "instance " << instance);
        device.bus().startRecording();
        const auto report = assertionReportOf([&] { CLOCK_SYS_EnableLpuartClock(instance); });
        EXPECT_TRUE(device.bus().takeRecording().empty());
        const AssertionReport expected{"../SDK/platform/system/src/clock/QT21H6/zmt_clock_QT21H6", 620,
                                       "CLOCK_SYS_EnableLpuartClock",
                                       "instance < sizeof(lpuartGateTable)/sizeof(lpuartGateTable[0])"};
        EXPECT_EQ(report, expected);
    }
}

} // namespace
