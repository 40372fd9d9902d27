// Reset-time system initialisation against the device model: the exact accesses of SystemInit and
// the core clock that SystemCoreClockUpdate computes from the registers.
#include <gtest/gtest.h>

#include <vector>

#include "QT21H6.h"
#include "device.h"
#include "host_access.h"
#include "system_QT21H6.h"

using mulcon::model::Access;
using mulcon::model::AccessForm;

namespace {

Access plainWrite(uint32_t address, uint32_t width, uint32_t value)
{
    return Access{address, address, width, AccessForm::Plain, true, value};
}
Access plainRead(uint32_t address, uint32_t width, uint32_t value)
{
    return Access{address, address, width, AccessForm::Plain, false, value};
}

class SystemInitTest : public ::testing::Test {
  protected:
    mulcon::model::Device device;
    mulcon::model::HostDeviceScope scope{device};
};

TEST_F(SystemInitTest, MakesTheStepTableAccessesInOrderThenWaitsForHirc)
{
    // Bits the read-modify-writes must clear or keep, and a pending pin interrupt flag on PCR3.
    device.sim().setValue("SOPT1", 0x000C0000u);
    device.sim().setValue("SOPT2", 0x0F000000u);
    device.porta().setValue("PCR", 0x01000743u, 3);
    device.porta().setValue("PCR", 0x00000200u, 4);
    device.sim().setValue("SCGC5", 0x00000400u);

    device.bus().startRecording();
    SystemInit();
    const std::vector<Access> accesses = device.bus().takeRecording();

    const std::vector<Access> steps = {
        plainWrite(0x40048100u, 32, 0x00000000u), // SIM_COPC: watchdog off
        plainWrite(0x4007E000u, 8, 0x22u),        // SMC_PMPROT
        plainWrite(0x40048044u, 32, 0x00010000u), // SIM_CLKDIV1
        plainRead(0x40047000u, 32, 0x000C0000u),  // SIM_SOPT1: OSC32KSEL cleared
        plainWrite(0x40047000u, 32, 0x00000000u),
        plainRead(0x40048004u, 32, 0x0F000000u), // SIM_SOPT2: TPMSRC and LPUART0SRC cleared
        plainWrite(0x40048004u, 32, 0x00000000u),
        plainRead(0x40048038u, 32, 0x00000400u), // SIM_SCGC5: PORTA gate on, PORTB kept
        plainWrite(0x40048038u, 32, 0x00000600u),
        plainRead(0x4004900Cu, 32, 0x01000743u), // PORTA_PCR3: MUX 0, ISF written as 0
        plainWrite(0x4004900Cu, 32, 0x00000043u),
        plainRead(0x40049010u, 32, 0x00000200u), // PORTA_PCR4
        plainWrite(0x40049010u, 32, 0x00000000u),
        plainWrite(0x40064008u, 8, 0x02u), // MCG_SC
        plainWrite(0x40064018u, 8, 0x80u), // MCG_MC
        plainWrite(0x40064000u, 8, 0x02u), // MCG_C1
        plainWrite(0x40064001u, 8, 0x05u), // MCG_C2
        plainWrite(0x40065000u, 8, 0x80u), // OSC_CR
    };
    ASSERT_GT(accesses.size(), steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(accesses[i], steps[i]) << "step " << i + 1 << ": " << mulcon::model::toString(accesses[i]);
    }
    // Step 14: plain byte reads of MCG_S until CLKST reads 0, and nothing after.
    for (size_t i = steps.size(); i < accesses.size(); ++i) {
        const Access& poll = accesses[i];
        EXPECT_EQ(poll.address, 0x40064006u);
        EXPECT_EQ(poll.width, 8u);
        EXPECT_FALSE(poll.write);
        const bool last = i + 1 == accesses.size();
        EXPECT_EQ((poll.value & 0x0Cu) == 0, last) << "poll " << i;
    }
    EXPECT_EQ(device.porta().value("PCR", 3) & (1u << 24), 1u << 24) << "ISF must survive";
    EXPECT_EQ(device.clocks().coreClock(), 48000000u);
    EXPECT_EQ(device.clocks().mcgIrClk(), 4000000u);
}

TEST_F(SystemInitTest, LeavesSystemCoreClockAlone)
{
    SystemCoreClock = 1234u;
    SystemInit();
    EXPECT_EQ(SystemCoreClock, 1234u);
}

struct ClockCase {
    const char* name;
    uint32_t clkst, fcrdiv, ircs, outdiv1;
    uint32_t expected; // 0: keeps the previous value
};

class SystemCoreClockUpdateTest : public SystemInitTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(SystemCoreClockUpdateTest, ComputesFromTheRegisters)
{
    const ClockCase& c = GetParam();
    device.mcg().setField("S", 2, 2, c.clkst);
    device.mcg().setField("SC", 1, 3, c.fcrdiv);
    device.mcg().setField("C2", 0, 1, c.ircs);
    device.sim().setField("CLKDIV1", 28, 4, c.outdiv1);
    SystemCoreClock = 777u;
    SystemCoreClockUpdate();
    EXPECT_EQ(SystemCoreClock, c.expected == 0 ? 777u : c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SystemCoreClockUpdateTest,
    ::testing::Values(ClockCase{"HircUndivided", 0, 0, 1, 0, 48000000u},
                      ClockCase{"HircOutdiv1", 0, 0, 1, 1, 24000000u}, ClockCase{"HircOutdiv15", 0, 3, 0, 15, 3000000u},
                      ClockCase{"LircFcrdiv7", 1, 7, 1, 0, 62500u}, ClockCase{"Lirc2MCountsAs8M", 1, 0, 0, 0, 8000000u},
                      ClockCase{"LircFcrdiv1Outdiv15", 1, 1, 1, 15, 250000u}, ClockCase{"External", 2, 0, 0, 0, 32768u},
                      ClockCase{"ExternalOutdiv3", 2, 0, 0, 3, 8192u}, ClockCase{"ReservedKeepsValue", 3, 0, 0, 0, 0u}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
