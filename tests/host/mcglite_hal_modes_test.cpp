// MCG-Lite mode switches against the device model, whose S.CLKST follows C1.CLKS after a delay
// and whose S.OSCINIT0 comes up some time after the oscillator is requested: the exact stores,
// the busy-waits, the HIRC detour and the EXT error path.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "device.h"
#include "host_access.h"
#include "mcglite/zmt_mcglite_hal_modes.h"
#include "support/recorded_access.h"

using mulcon::model::Access;
using namespace mulcon::test;

namespace {

const Field kClks = MULCON_FIELD(MCG, MCG, C1, CLKS);
const Field kIrclken = MULCON_FIELD(MCG, MCG, C1, IRCLKEN);
const Field kIrcs = MULCON_FIELD(MCG, MCG, C2, IRCS);
const Field kErefs0 = MULCON_FIELD(MCG, MCG, C2, EREFS0);
const Field kClkst = MULCON_FIELD(MCG, MCG, S, CLKST);
const Field kOscinit0 = MULCON_FIELD(MCG, MCG, S, OSCINIT0);
const Field kFcrdiv = MULCON_FIELD(MCG, MCG, SC, FCRDIV);
const Field kHircen = MULCON_FIELD(MCG, MCG, MC, HIRCEN);

std::vector<Access> writesOf(const std::vector<Access>& recording)
{
    std::vector<Access> writes;
    std::copy_if(recording.begin(), recording.end(), std::back_inserter(writes),
                 [](const Access& a) { return a.write; });
    return writes;
}

// The values the UBFX loads of `field` returned, in order.
std::vector<uint32_t> readsOf(const std::vector<Access>& recording, const Field& field)
{
    std::vector<uint32_t> values;
    for (const Access& a : matching(recording, ubfx(field, 0))) {
        values.push_back(a.value);
    }
    return values;
}

class McgliteModesTest : public ::testing::Test {
  protected:
    void TearDown() override { g_xtal0ClkFreq = 0; }

    // A settled state: requested source = source in use.
    void preset(uint8_t c1, uint8_t c2, uint8_t sc, uint8_t mc)
    {
        device.mcg().setValue("C1", c1);
        device.mcg().setValue("C2", c2);
        device.mcg().setValue("SC", sc);
        device.mcg().setValue("MC", mc);
        device.mcg().setField("S", 2, 2, c1 >> 6);
    }

    mulcon::model::Device device;
    mulcon::model::HostDeviceScope scope{device};
};

TEST_F(McgliteModesTest, HircSwitchEnablesHircRequestsItAndWaitsForTheStatus)
{
    preset(0x42, 0x01, 0x00, 0x00); // LIRC 8 MHz in use, HIRC off
    device.bus().startRecording();
    EXPECT_EQ(CLOCK_HAL_SetHircMode(MCG), kMcgliteModeErrNone);
    const std::vector<Access> accesses = device.bus().takeRecording();

    ASSERT_GE(accesses.size(), 4u);
    EXPECT_EQ(accesses[0], bfi(kHircen, 1));
    EXPECT_EQ(accesses[1], bfi(kClks, kMcgliteClkSrcHirc));
    const std::vector<Access> polls(accesses.begin() + 2, accesses.end());
    EXPECT_EQ(matching(polls, ubfx(kClkst, 0)).size(), polls.size()) << "only S.CLKST is polled";
    const std::vector<uint32_t> seen = readsOf(polls, kClkst);
    EXPECT_EQ(seen.front(), kMcgliteClkSrcLirc) << "the switch takes time in the model";
    EXPECT_EQ(seen.back(), kMcgliteClkSrcHirc);
    EXPECT_EQ(CLOCK_HAL_GetMode(MCG), kMcgliteModeHirc48M);
}

struct LircRow {
    const char* name;
    uint8_t c1, c2; // start: CLKS and IRCLKEN, IRCS and EREFS0
    mcglite_lirc_select_t lirc;
    mcglite_lirc_div_t div1;
    bool detour;
    mcglite_mode_t mode;
};

const LircRow kLircRows[] = {
    {"LIRC 8 MHz to 2 MHz goes through HIRC", 0x42, 0x01, kMcgliteLircSel2M, kMcgliteLircDivBy4, true,
     kMcgliteModeLirc2M},
    {"LIRC 2 MHz to 8 MHz goes through HIRC", 0x42, 0x00, kMcgliteLircSel8M, kMcgliteLircDivBy1, true,
     kMcgliteModeLirc8M},
    {"LIRC 8 MHz stays, divider rewritten", 0x42, 0x01, kMcgliteLircSel8M, kMcgliteLircDivBy128, false,
     kMcgliteModeLirc8M},
    {"LIRC 2 MHz stays, divider rewritten", 0x40, 0x00, kMcgliteLircSel2M, kMcgliteLircDivBy2, false,
     kMcgliteModeLirc2M},
    {"HIRC to LIRC 2 MHz", 0x00, 0x01, kMcgliteLircSel2M, kMcgliteLircDivBy8, false, kMcgliteModeLirc2M},
    {"EXT clock input to LIRC 8 MHz", 0x80, 0x00, kMcgliteLircSel8M, kMcgliteLircDivBy2, false, kMcgliteModeLirc8M},
};

TEST_F(McgliteModesTest, LircSwitchStoresInOrderAndDetoursOnlyToChangeTheFrequency)
{
    for (const LircRow& row : kLircRows) {
        SCOPED_TRACE(row.name);
        device.reset();
        const size_t errorsBefore = device.guestErrors().size();
        preset(row.c1, row.c2, 0x06, 0x05); // HIRCEN 0, FCRDIV 3, LIRC_DIV2 5
        const uint32_t startSource = row.c1 >> 6;

        device.bus().startRecording();
        EXPECT_EQ(CLOCK_HAL_SetLircMode(MCG, row.lirc, row.div1), kMcgliteModeErrNone);
        const std::vector<Access> accesses = device.bus().takeRecording();

        std::vector<Access> expected;
        if (row.detour) {
            expected = {bfi(kHircen, 1), bfi(kClks, kMcgliteClkSrcHirc)};
        }
        for (const Access& a :
             {bfi(kIrcs, row.lirc), bfi(kIrclken, 1), bfi(kFcrdiv, row.div1), bfi(kClks, kMcgliteClkSrcLirc)}) {
            expected.push_back(a);
        }
        EXPECT_EQ(writesOf(accesses), expected);

        // The IRCS store comes after the last S.CLKST load, which must not have shown the LIRC.
        const auto ircsStore = std::find(accesses.begin(), accesses.end(), bfi(kIrcs, row.lirc));
        ASSERT_NE(ircsStore, accesses.end());
        const std::vector<Access> before(accesses.begin(), ircsStore);
        const std::vector<uint32_t> statusBefore = readsOf(before, kClkst);
        ASSERT_FALSE(statusBefore.empty());
        if (startSource == kMcgliteClkSrcLirc && !row.detour) {
            EXPECT_EQ(statusBefore.back(), kMcgliteClkSrcLirc) << "the selection already in force";
            const std::vector<uint32_t> all = readsOf(accesses, kClkst);
            EXPECT_TRUE(std::all_of(all.begin(), all.end(), [](uint32_t v) { return v == kMcgliteClkSrcLirc; }))
                << "no detour: the LIRC stays the source";
        } else {
            EXPECT_NE(statusBefore.back(), kMcgliteClkSrcLirc);
        }
        EXPECT_EQ(readsOf(accesses, kClkst).back(), kMcgliteClkSrcLirc);

        EXPECT_EQ(CLOCK_HAL_GetMode(MCG), row.mode);
        EXPECT_EQ(device.mcg().field("SC", 1, 3), row.div1);
        EXPECT_EQ(device.mcg().field("MC", 0, 3), 5u) << "LIRC_DIV2 untouched";
        EXPECT_EQ(device.mcg().field("MC", 7, 1), row.detour ? 1u : 0u) << "HIRCEN set only by the detour";
        EXPECT_EQ(device.guestErrors().size(), errorsBefore) << device.guestErrors().back();
    }
}

TEST_F(McgliteModesTest, ExtSwitchWithoutAKnownClockChangesNothing)
{
    preset(0x02, 0x05, 0x02, 0x80);
    g_xtal0ClkFreq = 0;
    device.bus().startRecording();
    EXPECT_EQ(CLOCK_HAL_SetExtMode(MCG), kMcgliteModeErrExt);
    EXPECT_TRUE(device.bus().takeRecording().empty());
    EXPECT_EQ(device.mcg().value("C1"), 0x02u);
    EXPECT_EQ(CLOCK_HAL_GetMode(MCG), kMcgliteModeHirc48M);
}

TEST_F(McgliteModesTest, ExtSwitchWithAClockInputWaitsOnlyForTheStatus)
{
    preset(0x02, 0x01, 0x02, 0x80); // EREFS0 = 0: external clock input
    g_xtal0ClkFreq = 32768;
    device.bus().startRecording();
    EXPECT_EQ(CLOCK_HAL_SetExtMode(MCG), kMcgliteModeErrNone);
    const std::vector<Access> accesses = device.bus().takeRecording();

    ASSERT_GE(accesses.size(), 3u);
    EXPECT_EQ(accesses[0], bfi(kClks, kMcgliteClkSrcExt));
    EXPECT_EQ(accesses[1], ubfx(kErefs0, kOscSrcExt));
    const std::vector<Access> polls(accesses.begin() + 2, accesses.end());
    EXPECT_EQ(matching(polls, ubfx(kClkst, 0)).size(), polls.size());
    EXPECT_TRUE(matching(accesses, ubfx(kOscinit0, 0)).empty()) << "S.OSCINIT0 is never read";
    EXPECT_EQ(readsOf(polls, kClkst).back(), kMcgliteClkSrcExt);
    EXPECT_EQ(CLOCK_HAL_GetMode(MCG), kMcgliteModeExt);
}

TEST_F(McgliteModesTest, ExtSwitchWithTheOscillatorWaitsForItThenForTheStatus)
{
    preset(0x02, 0x05, 0x02, 0x80); // EREFS0 = 1: crystal, not yet started
    g_xtal0ClkFreq = 32768;
    device.bus().startRecording();
    EXPECT_EQ(CLOCK_HAL_SetExtMode(MCG), kMcgliteModeErrNone);
    const std::vector<Access> accesses = device.bus().takeRecording();

    ASSERT_GE(accesses.size(), 4u);
    EXPECT_EQ(accesses[0], bfi(kClks, kMcgliteClkSrcExt));
    EXPECT_EQ(accesses[1], ubfx(kErefs0, kOscSrcOsc));
    // S.OSCINIT0 until it reads 1, then S.CLKST until it reads EXT, nothing else.
    auto it = accesses.begin() + 2;
    std::vector<uint32_t> oscinit, clkst;
    for (; it != accesses.end() && it->address == ubfx(kOscinit0, 0).address; ++it) {
        oscinit.push_back(it->value);
    }
    for (; it != accesses.end() && it->address == ubfx(kClkst, 0).address; ++it) {
        clkst.push_back(it->value);
    }
    EXPECT_EQ(it, accesses.end()) << "unexpected " << toString(*it);
    ASSERT_GE(oscinit.size(), 2u) << "the crystal takes time to start in the model";
    EXPECT_EQ(std::count(oscinit.begin(), oscinit.end(), 1u), 1) << "the wait ends at the first 1";
    EXPECT_EQ(oscinit.back(), 1u);
    ASSERT_FALSE(clkst.empty());
    EXPECT_EQ(clkst.back(), kMcgliteClkSrcExt);
    EXPECT_EQ(CLOCK_HAL_GetMode(MCG), kMcgliteModeExt);
}

} // namespace
