// MCG-Lite frequency queries and the mode query against the device model: every row presets the
// registers and checks all queries, which must read the registers with 8-bit UBFX loads only.
#include <gtest/gtest.h>

#include <vector>

#include "device.h"
#include "host_access.h"
#include "mcglite/zmt_mcglite_hal.h"
#include "mcglite/zmt_mcglite_hal_modes.h"
#include "support/recorded_access.h"

using mulcon::model::Access;
using mulcon::model::AccessForm;
using namespace mulcon::test;

namespace {

struct McgState {
    uint8_t c1, c2, sc, mc;
    uint8_t clkst;
    uint32_t xtal0;
};

struct QueryRow {
    const char* name;
    McgState regs;
    uint32_t lirc, lircDiv1, internalRef, out, peripheral;
    mcglite_mode_t mode;
};

// C1: CLKS 7:6, IRCLKEN 1. C2: IRCS 0, EREFS0 2. SC: FCRDIV 3:1. MC: HIRCEN 7, LIRC_DIV2 2:0.
const QueryRow kQueryRows[] = {
    {"as the reset code leaves them",
     {0x02, 0x05, 0x02, 0x80, 0, 32768},
     8000000,
     4000000,
     4000000,
     48000000,
     48000000,
     kMcgliteModeHirc48M},
    {"LIRC 8 MHz drives MCGOUTCLK with IRCLKEN clear",
     {0x40, 0x01, 0x00, 0x00, 1, 0},
     8000000,
     8000000,
     8000000,
     8000000,
     0,
     kMcgliteModeLirc8M},
    {"LIRC 2 MHz drives MCGOUTCLK with IRCLKEN clear",
     {0x40, 0x00, 0x00, 0x00, 1, 0},
     2000000,
     2000000,
     2000000,
     2000000,
     0,
     kMcgliteModeLirc2M},
    {"LIRC stopped, HIRC source", {0x00, 0x01, 0x02, 0x03, 0, 0}, 0, 0, 0, 48000000, 48000000, kMcgliteModeHirc48M},
    {"LIRC stopped, EXT source, HIRC off", {0x80, 0x05, 0x00, 0x00, 2, 32768}, 0, 0, 0, 32768, 0, kMcgliteModeExt},
    {"2 MHz divided by 128 twice truncates",
     {0x02, 0x00, 0x0E, 0x07, 0, 0},
     2000000,
     15625,
     122,
     48000000,
     48000000,
     kMcgliteModeHirc48M},
    {"LIRC_DIV2 does not divide MCGOUTCLK",
     {0x42, 0x01, 0x02, 0x03, 1, 0},
     8000000,
     4000000,
     500000,
     4000000,
     0,
     kMcgliteModeLirc8M},
    {"HIRCEN keeps MCGPCLK while the LIRC drives",
     {0x42, 0x00, 0x00, 0x80, 1, 0},
     2000000,
     2000000,
     2000000,
     2000000,
     48000000,
     kMcgliteModeLirc2M},
    {"EXT source without a known crystal", {0x80, 0x00, 0x00, 0x00, 2, 0}, 0, 0, 0, 0, 0, kMcgliteModeExt},
    {"reserved source status",
     {0xC2, 0x01, 0x00, 0x80, 3, 32768},
     8000000,
     8000000,
     8000000,
     0,
     48000000,
     kMcgliteModeError},
};

class McgliteHalTest : public ::testing::Test {
  protected:
    void TearDown() override { g_xtal0ClkFreq = 0; }

    void preset(const McgState& s)
    {
        device.mcg().setValue("C1", s.c1);
        device.mcg().setValue("C2", s.c2);
        device.mcg().setValue("SC", s.sc);
        device.mcg().setValue("MC", s.mc);
        device.mcg().setField("S", 2, 2, s.clkst);
        g_xtal0ClkFreq = s.xtal0;
    }

    mulcon::model::Device device;
    mulcon::model::HostDeviceScope scope{device};
};

TEST_F(McgliteHalTest, QueriesFollowTheRegisters)
{
    for (const QueryRow& row : kQueryRows) {
        SCOPED_TRACE(row.name);
        preset(row.regs);
        device.bus().startRecording();
        EXPECT_EQ(CLOCK_HAL_GetLircClk(MCG), row.lirc);
        EXPECT_EQ(CLOCK_HAL_GetLircDiv1Clk(MCG), row.lircDiv1);
        EXPECT_EQ(CLOCK_HAL_GetInternalRefClk(MCG), row.internalRef);
        EXPECT_EQ(CLOCK_HAL_GetOutClk(MCG), row.out);
        EXPECT_EQ(CLOCK_HAL_GetPeripheralClk(MCG), row.peripheral);
        EXPECT_EQ(CLOCK_HAL_GetMode(MCG), row.mode);
        const std::vector<Access> accesses = device.bus().takeRecording();
        ASSERT_FALSE(accesses.empty());
        for (const Access& a : accesses) {
            EXPECT_TRUE(a.form == AccessForm::Ubfx && !a.write && a.width == 8) << toString(a);
        }
    }
}

TEST_F(McgliteHalTest, InternalRefClkReadsBothDividersThenTheLirc)
{
    preset({0x00, 0x00, 0x0E, 0x07, 1, 0}); // IRCLKEN clear: the LIRC runs because it is the source
    device.bus().startRecording();
    EXPECT_EQ(CLOCK_HAL_GetInternalRefClk(MCG), 122u);
    const std::vector<Access> expected = {
        ubfx(MULCON_FIELD(MCG, MCG, SC, FCRDIV), 7),  ubfx(MULCON_FIELD(MCG, MCG, MC, LIRC_DIV2), 7),
        ubfx(MULCON_FIELD(MCG, MCG, C1, IRCLKEN), 0), ubfx(MULCON_FIELD(MCG, MCG, S, CLKST), 1),
        ubfx(MULCON_FIELD(MCG, MCG, C2, IRCS), 0),
    };
    EXPECT_EQ(device.bus().takeRecording(), expected);
}

TEST_F(McgliteHalTest, OutClkFollowsTheStatusNotTheRequest)
{
    preset({0x40, 0x01, 0x00, 0x80, 0, 0}); // LIRC requested, HIRC still in use
    EXPECT_EQ(CLOCK_HAL_GetOutClk(MCG), 48000000u);
    EXPECT_EQ(CLOCK_HAL_GetMode(MCG), kMcgliteModeHirc48M);
}

} // namespace
