// The bus: the bit-manipulation engine's decoding, faults, clock gates, and the access recorder.
#include <gtest/gtest.h>

#include "QT21H6.h"
#include "device.h"
#include "host_access.h"

using mulcon::model::Access;
using mulcon::model::AccessForm;
using mulcon::model::Device;
using mulcon::model::FaultKind;
using mulcon::model::Reg;
namespace field = mulcon::model::field;

namespace {

TEST(BmeEncoding, MatchesTheDecorationOfTheDeviceHeader)
{
    // SOPT2 bits 27:26 as BFI address: the documented example.
    EXPECT_EQ(BME_Address(&SIM->SOPT2, BME_BFI_MASK(26, 2)), 0x5D0C8004u);
    EXPECT_EQ(BME_BFI_MASK(0, 1), 0x10000000u);
    EXPECT_EQ(BME_UBFX_MASK(31, 1), 0x1F800000u);
    EXPECT_EQ(BME_UBFX_MASK(0, 16), 0x10780000u);
}

TEST(BmeBus, BfiReplacesOnlyTheFieldBits)
{
    Device device;
    device.sim().setValue(Reg::SIM_SOPT2, 0x01000000u); // TPMSRC = 1
    ASSERT_FALSE(device.bus().write(0x5D0C8004u, 32, 0x0C000000u).fault);
    EXPECT_EQ(device.sim().value(Reg::SIM_SOPT2), 0x0D000000u);
    // Data bits outside the field are ignored.
    ASSERT_FALSE(device.bus().write(0x5D0C8004u, 32, 0xF3FFFFFFu).fault);
    EXPECT_EQ(device.sim().value(Reg::SIM_SOPT2), 0x01000000u);
}

TEST(BmeBus, UbfxReturnsTheFieldShiftedToBitZero)
{
    Device device;
    device.sim().setValue(Reg::SIM_SOPT2, 0x0D000000u);
    const auto r = device.bus().read(0x5D0C8004u, 32);
    ASSERT_FALSE(r.fault);
    EXPECT_EQ(r.value, 3u);
    // An 8-bit register: MCG C1.CLKS (bits 7:6).
    device.mcg().setValue(Reg::MCG_C1, 0x82u);
    EXPECT_EQ(device.bus().read(BME_Address(&MCG->C1, BME_UBFX_MASK(6, 2)), 8).value, 2u);
    ASSERT_FALSE(device.bus().write(BME_Address(&MCG->C1, BME_BFI_MASK(1, 1)), 8, 0x00).fault);
    EXPECT_EQ(device.mcg().value(Reg::MCG_C1), 0x80u);
}

struct FaultCase {
    const char* name;
    uint32_t address;
    uint32_t width;
    bool write;
    FaultKind kind;
};

class BusFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(BusFaultTest, FaultsAndChangesNothing)
{
    const FaultCase& c = GetParam();
    Device device;
    const uint32_t sopt2 = device.sim().value(Reg::SIM_SOPT2);
    const auto r =
        c.write ? device.bus().write(c.address, c.width, 0xFFFFFFFFu) : device.bus().read(c.address, c.width);
    ASSERT_TRUE(r.fault.has_value());
    EXPECT_EQ(r.fault->kind, c.kind);
    EXPECT_EQ(r.fault->address, c.address);
    EXPECT_EQ(device.sim().value(Reg::SIM_SOPT2), sopt2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BusFaultTest,
    ::testing::Values(FaultCase{"UnmappedRead", 0x40010000u, 32, false, FaultKind::Unmapped},
                      FaultCase{"UnmappedWrite", 0x60000000u, 32, true, FaultKind::Unmapped},
                      FaultCase{"GatedLpuart", 0x40054004u, 32, false, FaultKind::ClockGated},
                      FaultCase{"GatedPortBViaBfi", 0x5414A008u, 32, true, FaultKind::ClockGated},
                      FaultCase{"BmeLogicOperation", 0x4C048004u, 32, true, FaultKind::BadBmeAccess},
                      FaultCase{"BmeFieldPastWidth", 0x57C64000u, 8, false, FaultKind::BadBmeAccess},
                      FaultCase{"Unaligned", 0x40048006u, 32, false, FaultKind::Unaligned}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BusGates, OpenWhenTheirScgcBitIsSet)
{
    Device device;
    device.sim().setField(field::SIM_SCGC5_LPUART0, 1);
    EXPECT_FALSE(device.bus().read(0x40054004u, 32).fault);
    EXPECT_TRUE(device.bus().read(0x4004A000u, 32).fault) << "PORTB stays gated";
}

// An address the bus reached before is checked again on every access: its gate can close and
// another width can be wrong for it.
TEST(BusGates, AnAddressReachedBeforeFaultsOnceItsGateCloses)
{
    Device device;
    device.sim().setField(field::SIM_SCGC5_LPUART0, 1);
    const uint32_t statTdre = BME_Address(&LPUART0->STAT, BME_UBFX_MASK(23, 1));
    ASSERT_FALSE(device.bus().read(0x40054004u, 32).fault);
    ASSERT_FALSE(device.bus().read(statTdre, 32).fault);
    const auto narrow = device.bus().read(statTdre, 8);
    ASSERT_TRUE(narrow.fault);
    EXPECT_EQ(narrow.fault->kind, FaultKind::BadBmeAccess);
    const auto halfway = device.bus().read(0x40054006u, 32);
    ASSERT_TRUE(halfway.fault);
    EXPECT_EQ(halfway.fault->kind, FaultKind::Unaligned);
    device.sim().setField(field::SIM_SCGC5_LPUART0, 0);
    for (const uint32_t address : {0x40054004u, statTdre}) {
        const auto r = device.bus().read(address, 32);
        ASSERT_TRUE(r.fault);
        EXPECT_EQ(r.fault->kind, FaultKind::ClockGated);
        EXPECT_EQ(device.bus().debugRead(address, 32).fault->kind, FaultKind::ClockGated);
    }
    device.sim().setField(field::SIM_SCGC5_LPUART0, 1);
    EXPECT_FALSE(device.bus().read(statTdre, 32).fault);
}

TEST(BusRecorder, RecordsFormWidthTargetAndValueInOrder)
{
    Device device;
    device.bus().startRecording();
    device.bus().write(0x5D0C8004u, 32, 0x0C000000u);
    device.bus().read(0x5D0C8004u, 32);
    device.bus().write(0x40064000u, 8, 0x02u);
    device.bus().read(0x40010000u, 32); // a fault is not a transaction
    const auto accesses = device.bus().takeRecording();
    const std::vector<Access> expected = {
        {0x5D0C8004u, 0x40048004u, 32, AccessForm::Bfi, true, 0x0C000000u},
        {0x5D0C8004u, 0x40048004u, 32, AccessForm::Ubfx, false, 3u},
        {0x40064000u, 0x40064000u, 8, AccessForm::Plain, true, 0x02u},
    };
    EXPECT_EQ(accesses, expected);
    EXPECT_FALSE(device.bus().recording());
}

TEST(BusObserver, NamesTheFieldsAnAccessChanged)
{
    Device device;
    std::string text;
    device.bus().setObserver([&](const Access&, const std::string& fields) { text = fields; });
    device.bus().write(0x5D0C8004u, 32, 0x0C000000u);
    EXPECT_EQ(text, "SIM.SOPT2.LPUART0SRC=3");
    device.sim().setField(field::SIM_SCGC5_PORTA, 1);
    device.bus().write(BME_Address(&PORTA->PCR[2], BME_BFI_MASK(8, 3)), 32, 3u << 8);
    EXPECT_EQ(text, "PORTA.PCR[2].MUX=3");
}

// A polled register is read straight through its route, but never past a recorder or an observer
// that arrives after the route was made.
TEST(BusObserver, SeesReadsOfARegisterPolledBefore)
{
    Device device;
    device.sim().setField(field::SIM_SCGC5_LPUART0, 1);
    const uint32_t statTdre = BME_Address(&LPUART0->STAT, BME_UBFX_MASK(23, 1));
    for (const uint32_t address : {0x40054004u, statTdre, 0xE000E018u}) {
        ASSERT_EQ(device.bus().read(address, 32).value, device.bus().debugRead(address, 32).value);
    }
    device.bus().startRecording();
    device.bus().read(0x40054004u, 32);
    device.bus().read(statTdre, 32);
    EXPECT_EQ(device.bus().takeRecording().size(), 2u);
    int seen = 0;
    device.bus().setObserver([&](const Access& access, const std::string&) { seen += access.write ? 0 : 1; });
    device.bus().read(0xE000E018u, 32);
    device.bus().read(statTdre, 32);
    EXPECT_EQ(seen, 2);
}

TEST(HostAccess, RoutesPrimitivesAndReportsFaultsAndStalls)
{
    Device device;
    mulcon::model::HostDeviceScope scope(device);
    SIM_BWR_SOPT2_LPUART0SRC(SIM, 3);
    EXPECT_EQ(SIM_BRD_SOPT2_LPUART0SRC(SIM), 3u);
    EXPECT_THROW(REG_READ32(&LPUART0->STAT), mulcon::model::HostBusFault);
    // A poll on a flag nothing will ever set is reported instead of hanging.
    EXPECT_THROW(
        {
            while (REG_READ32(&SIM->SOPT7) == 0) {
            }
        },
        mulcon::model::HostStall);
}

TEST(HostAccess, PollsFastForwardToTheNextEvent)
{
    Device device;
    mulcon::model::HostDeviceScope scope(device);
    REG_WRITE8(&MCG->C1, 0x02u); // request HIRC
    uint32_t polls = 0;
    while ((REG_READ8(&MCG->S) & 0x0Cu) != 0) {
        ++polls;
    }
    EXPECT_LE(polls, 2u);
    EXPECT_GE(device.timeline().now(), mulcon::model::ClockGenerator::kSwitchDelay);
}

} // namespace
