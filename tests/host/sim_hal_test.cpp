// SIM driver against the device model: the clock gate name encoding for every gate, the field
// accessors, the divider register, the ADC trigger and TPM clock pin selections and their
// instance checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device.h"
#include "host_access.h"
#include "sim/QT21H6/zmt_sim_hal_QT21H6.h"
#include "support/assert_capture.h"
#include "support/recorded_access.h"

using mulcon::model::Access;
using namespace mulcon::test;

namespace {

class SimHalTest : public ::testing::Test {
  protected:
    mulcon::model::Device device;
    mulcon::model::HostDeviceScope scope{device};
};

struct GateRow {
    sim_clock_gate_name_t name;
    uint32_t value;
    uint32_t scgc; // 4, 5 or 6
    uint32_t bit;
};

const GateRow kGateRows[] = {
    {kSimClockGateI2c0, 102, 4, 6},   {kSimClockGateCmp0, 115, 4, 19},    {kSimClockGateVref0, 116, 4, 20},
    {kSimClockGateSpi0, 118, 4, 22},  {kSimClockGateLptmr0, 128, 5, 0},   {kSimClockGatePortA, 137, 5, 9},
    {kSimClockGatePortB, 138, 5, 10}, {kSimClockGateLpuart0, 148, 5, 20}, {kSimClockGateFtf0, 160, 6, 0},
    {kSimClockGateTpm0, 184, 6, 24},  {kSimClockGateTpm1, 185, 6, 25},    {kSimClockGateAdc0, 187, 6, 27},
    {kSimClockGateRtc0, 189, 6, 29},
};

TEST_F(SimHalTest, EveryGateNameCodesItsRegisterAndBit)
{
    for (const GateRow& row : kGateRows) {
        const std::string reg = "SCGC" + std::to_string(row.scgc);
        SCOPED_TRACE(testing::Message() << "gate " << row.value << " = " << reg << " bit " << row.bit);
        EXPECT_EQ(static_cast<uint32_t>(row.name), row.value);
        EXPECT_EQ(ZMT_SIM_SCGC_BIT(row.scgc, row.bit), row.value);

        device.sim().setValue(reg, 0);
        device.bus().startRecording();
        SIM_HAL_EnableClock(SIM, row.name);
        const std::vector<Access> accesses = device.bus().takeRecording();

        volatile uint32_t* const registers[] = {&SIM->SCGC4, &SIM->SCGC5, &SIM->SCGC6};
        const Field gate{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(registers[row.scgc - 4])), 32, row.bit, 1};
        const std::vector<Access> expected = {bfi(gate, 1)};
        EXPECT_EQ(accesses, expected);
        EXPECT_EQ(device.sim().value(reg), 1u << row.bit);
    }
}

TEST_F(SimHalTest, EnablingAGateKeepsTheOthers)
{
    device.sim().setValue("SCGC5", (1u << 9) | (1u << 20));
    SIM_HAL_EnableClock(SIM, kSimClockGatePortB);
    EXPECT_EQ(device.sim().value("SCGC5"), (1u << 9) | (1u << 10) | (1u << 20));
}

TEST_F(SimHalTest, LpuartAccessorsAddressLpuart0WhateverTheInstance)
{
    device.sim().setField("SOPT2", 26, 2, kClockLpuartSrcOsc0erClk);
    device.bus().startRecording();
    EXPECT_EQ(CLOCK_HAL_GetLpuartSrc(SIM, 3), kClockLpuartSrcOsc0erClk);
    CLOCK_HAL_SetLpuartSrc(SIM, 3, kClockLpuartSrcIrc48M);
    SIM_HAL_SetLpuartRxSrcMode(SIM, 7, kSimLpuartRxsrcCmp0);
    SIM_HAL_SetLpuartRxSrcMode(SIM, 0, kSimLpuartRxsrcPin);
    const std::vector<Access> expected = {
        ubfx(MULCON_FIELD(SIM, SIM, SOPT2, LPUART0SRC), 2),
        bfi(MULCON_FIELD(SIM, SIM, SOPT2, LPUART0SRC), 1),
        bfi(MULCON_FIELD(SIM, SIM, SOPT5, LPUART0RXSRC), 1),
        bfi(MULCON_FIELD(SIM, SIM, SOPT5, LPUART0RXSRC), 0),
    };
    EXPECT_EQ(device.bus().takeRecording(), expected);
    EXPECT_EQ(device.sim().field("SOPT2", 26, 2), 1u);
}

struct OutDivRow {
    uint8_t outdiv1, outdiv2, outdiv3, outdiv4;
    uint32_t clkdiv1;
    uint8_t read1, read4;
};

TEST_F(SimHalTest, OutDivWritesClkdiv1WholeAndReadsBackOnlyItsDividers)
{
    const OutDivRow rows[] = {
        {0, 9, 9, 1, 0x00010000u, 0, 1},
        {15, 0, 0, 7, 0xF0070000u, 15, 7},
        {0x1F, 0, 0, 0x0F, 0xF0070000u, 15, 7}, // out-of-range codes are cut to their fields
    };
    for (const OutDivRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "outdiv1 " << int(row.outdiv1) << " outdiv4 " << int(row.outdiv4));
        device.sim().setValue("CLKDIV1", 0x10010000u);
        device.bus().startRecording();
        CLOCK_HAL_SetOutDiv(SIM, row.outdiv1, row.outdiv2, row.outdiv3, row.outdiv4);
        uint8_t d1 = 0xAA, d2 = 0xAA, d3 = 0xAA, d4 = 0xAA;
        CLOCK_HAL_GetOutDiv(SIM, &d1, &d2, &d3, &d4);
        const std::vector<Access> expected = {
            plainWrite(&SIM->CLKDIV1, 32, row.clkdiv1),
            ubfx(MULCON_FIELD(SIM, SIM, CLKDIV1, OUTDIV1), row.read1),
            ubfx(MULCON_FIELD(SIM, SIM, CLKDIV1, OUTDIV4), row.read4),
        };
        EXPECT_EQ(device.bus().takeRecording(), expected);
        EXPECT_EQ(d1, row.read1);
        EXPECT_EQ(d2, 0u);
        EXPECT_EQ(d3, 0u);
        EXPECT_EQ(d4, row.read4);
        EXPECT_EQ(CLOCK_HAL_GetOutDiv1(SIM), row.read1);
    }
}

TEST_F(SimHalTest, AdcTriggerWritesTheTriggerSelectOnlyWithTheAlternateTrigger)
{
    const Field altTrgEn = MULCON_FIELD(SIM, SIM, SOPT7, ADC0ALTTRGEN);
    const Field preTrgSel = MULCON_FIELD(SIM, SIM, SOPT7, ADC0PRETRGSEL);
    const Field trgSel = MULCON_FIELD(SIM, SIM, SOPT7, ADC0TRGSEL);

    device.sim().setValue("SOPT7", 0x85u); // alternate trigger on, pre-trigger A, trigger 5
    device.bus().startRecording();
    SIM_HAL_SetAdcTriggerModeOneStep(SIM, 0, false, kSimAdcPretrgselB, kSimAdcTrgSelTpm0);
    std::vector<Access> expected = {bfi(altTrgEn, 0), bfi(preTrgSel, 1)};
    EXPECT_EQ(device.bus().takeRecording(), expected);
    EXPECT_EQ(device.sim().value("SOPT7"), 0x15u) << "ADC0TRGSEL keeps 5";

    device.bus().startRecording();
    SIM_HAL_SetAdcTriggerModeOneStep(SIM, 0, true, kSimAdcPretrgselA, kSimAdcTrgSelLptimer);
    expected = {bfi(altTrgEn, 1), bfi(preTrgSel, 0), bfi(trgSel, 14)};
    EXPECT_EQ(device.bus().takeRecording(), expected);
    EXPECT_EQ(device.sim().value("SOPT7"), 0x8Eu);
}

TEST_F(SimHalTest, TpmClockPinOfEachInstanceIsItsOwnField)
{
    const Field tpm[] = {MULCON_FIELD(SIM, SIM, SOPT4, TPM0CLKSEL), MULCON_FIELD(SIM, SIM, SOPT4, TPM1CLKSEL)};
    for (uint32_t instance = 0; instance < 2; ++instance) {
        SCOPED_TRACE(testing::Message() << "TPM" << instance);
        device.sim().setValue("SOPT4", 0);
        device.bus().startRecording();
        SIM_HAL_SetTpmExternalClkPinSelMode(SIM, instance, kSimTpmClkSel1);
        EXPECT_EQ(SIM_HAL_GetTpmExternalClkPinSelMode(SIM, instance), kSimTpmClkSel1);
        EXPECT_EQ(SIM_HAL_GetTpmExternalClkPinSelMode(SIM, 1 - instance), kSimTpmClkSel0);
        const std::vector<Access> expected = {bfi(tpm[instance], 1), ubfx(tpm[instance], 1),
                                              ubfx(tpm[1 - instance], 0)};
        EXPECT_EQ(device.bus().takeRecording(), expected);
    }
}

struct InstanceCheckRow {
    const char* what;
    void (*call)();
    AssertionReport report;
};

const InstanceCheckRow kInstanceChecks[] = {
    {"ADC instance 1",
     [] { SIM_HAL_SetAdcTriggerModeOneStep(SIM, 1, true, kSimAdcPretrgselB, kSimAdcTrgSelTpm1); },
     {"../SDK/platform/hal/src/sim/QT21H6/zmt_sim_hal_QT21H6", 99, "SIM_HAL_SetAdcTriggerModeOneStep",
      "instance < ADC_INSTANCE_COUNT"}},
    {"TPM setter instance 2",
     [] { SIM_HAL_SetTpmExternalClkPinSelMode(SIM, 2, kSimTpmClkSel1); },
     {"../SDK/platform/hal/src/sim/QT21H6/zmt_sim_hal_QT21H6", 122, "SIM_HAL_SetTpmExternalClkPinSelMode",
      "instance < TPM_INSTANCE_COUNT"}},
    {"TPM getter instance 2",
     [] { (void)SIM_HAL_GetTpmExternalClkPinSelMode(SIM, 2); },
     {"../SDK/platform/hal/src/sim/QT21H6/zmt_sim_hal_QT21H6", 148, "SIM_HAL_GetTpmExternalClkPinSelMode",
      "instance < TPM_INSTANCE_COUNT"}},
};

TEST_F(SimHalTest, InstanceChecksReportAndTouchNoRegister)
{
    for (const InstanceCheckRow& row : kInstanceChecks) {
        SCOPED_TRACE(row.what);
        device.bus().startRecording();
        EXPECT_EQ(assertionReportOf(row.call), row.report);
        EXPECT_TRUE(device.bus().takeRecording().empty());
    }
}

} // namespace
