// The generic register path: each access kind of the field table, each guest error (reported once
// per register and PC, a fault in strict mode), and debug access without side effects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device.h"

using namespace mulcon::model;

namespace {

// A BFI store or UBFX load address of the field `f` of the register at `address`.
uint32_t decorated(uint32_t address, uint32_t bit, uint32_t width)
{
    return 0x50000000u | (bit << 23) | ((width - 1) << 19) | (address & 0x7FFFFu);
}

class RegisterAccessTest : public testing::Test {
  protected:
    RegisterAccessTest()
    {
        device.sim().setValue(Reg::SIM_SCGC5, field::SIM_SCGC5_PORTA.mask() | field::SIM_SCGC5_LPUART0.mask());
        device.setGuestErrorReporter([this](const GuestError& e) { errors.push_back(e); });
    }
    Device device;
    std::vector<GuestError> errors;
};

struct KindCase {
    const char* name;
    Instance instance;
    Reg reg;
    uint32_t index;
    uint32_t preset;     // stored before the write
    uint32_t written;    // bus data of the write
    uint32_t firstRead;  // what the read after the write returns
    uint32_t secondRead; // and the read after that
};

// Each row writes the register once and reads it twice.
const KindCase kKinds[] = {
    {"RW stores the field, reserved bits stay 0", Instance::SIM_, Reg::SIM_SOPT2, 0, 0, 0x0C000000u, 0x0C000000u,
     0x0C000000u},
    {"RO ignores the write", Instance::MCG_, Reg::MCG_S, 0, 0x04u, 0x00u, 0x04u, 0x04u},
    {"W1C: 0 leaves the flag", Instance::PORTA_, Reg::PORT_PCR, 3, 0x01000000u, 0x00000000u, 0x01000000u, 0x01000000u},
    {"W1C: 1 clears it", Instance::PORTA_, Reg::PORT_PCR, 3, 0x01000100u, 0x01000100u, 0x00000100u, 0x00000100u},
    {"W1S: 1 sets the bit", Instance::NVIC_, Reg::NVIC_ISER, 0, 0x1u, 0x1000u, 0x1001u, 0x1001u},
    {"W1S: 0 leaves it set", Instance::SCB_, Reg::SCB_ICSR, 0, field::SCB_ICSR_PENDSVSET.mask(), 0,
     field::SCB_ICSR_PENDSVSET.mask(), field::SCB_ICSR_PENDSVSET.mask()},
    {"WO: an action that reads as 0", Instance::SCB_, Reg::SCB_ICSR, 0, field::SCB_ICSR_PENDSVSET.mask(),
     field::SCB_ICSR_PENDSVCLR.mask(), 0, 0},
    {"COR: the read that sees it clears it", Instance::SysTick_, Reg::SysTick_CTRL, 0,
     field::SysTick_CTRL_COUNTFLAG.mask(), field::SysTick_CTRL_COUNTFLAG.mask(), field::SysTick_CTRL_COUNTFLAG.mask(),
     0},
    {"ONCE: the first write takes", Instance::SMC_, Reg::SMC_PMPROT, 0, 0, 0x22u, 0x22u, 0x22u},
};

class AccessKinds : public RegisterAccessTest, public testing::WithParamInterface<KindCase> {};

TEST_P(AccessKinds, TheTableSaysHowABitBehaves)
{
    const KindCase& c = GetParam();
    const uint32_t address = addressOf(c.instance, c.reg, c.index);
    const uint32_t width = registerInfo(c.reg).width;
    device.block(c.instance).setValue(c.reg, c.preset, c.index);
    ASSERT_FALSE(device.bus().write(address, width, c.written).fault);
    EXPECT_EQ(device.bus().read(address, width).value, c.firstRead);
    EXPECT_EQ(device.bus().read(address, width).value, c.secondRead);
    EXPECT_TRUE(errors.empty()) << errors.front().text();
}

INSTANTIATE_TEST_SUITE_P(Kinds, AccessKinds, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<KindCase>& info) {
                             return "row" + std::to_string(info.index);
                         });

TEST_F(RegisterAccessTest, AWriteOnceRegisterIgnoresLaterWritesUntilReset)
{
    const uint32_t pmprot = addressOf(Instance::SMC_, Reg::SMC_PMPROT);
    ASSERT_FALSE(device.bus().write(pmprot, 8, 0x20u).fault);
    ASSERT_FALSE(device.bus().write(pmprot, 8, 0x02u).fault);
    EXPECT_EQ(device.bus().read(pmprot, 8).value, 0x20u);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].kind, GuestErrorKind::Behaviour);
    device.reset();
    ASSERT_FALSE(device.bus().write(pmprot, 8, 0x02u).fault);
    EXPECT_EQ(device.bus().read(pmprot, 8).value, 0x02u);
}

// The instances of a block share where their registers lie, never the values; a copy of a model
// (what a snapshot keeps) has its own values and write-once marks.
TEST_F(RegisterAccessTest, InstancesAndCopiesOfABlockKeepTheirOwnValues)
{
    const uint32_t pcr3 = registerInfo(Reg::PORT_PCR).offset + 3 * 4;
    device.porta().write(pcr3, 32, 0x100u);
    EXPECT_EQ(device.porta().value(Reg::PORT_PCR, 3), 0x100u);
    EXPECT_EQ(device.portb().value(Reg::PORT_PCR, 3), registerInfo(Reg::PORT_PCR).reset);
    const Port savedPort = device.porta();
    device.porta().write(pcr3, 32, 0x200u);
    EXPECT_EQ(savedPort.value(Reg::PORT_PCR, 3), 0x100u);
    EXPECT_EQ(device.porta().value(Reg::PORT_PCR, 3), 0x200u);

    const uint32_t pmprot = registerInfo(Reg::SMC_PMPROT).offset;
    device.smc().write(pmprot, 8, 0x20u);
    PowerMode savedSmc = device.smc();
    savedSmc.write(pmprot, 8, 0x02u); // written once already, in the copy too
    EXPECT_EQ(savedSmc.value(Reg::SMC_PMPROT), 0x20u);
    device.reset();
    device.smc().write(pmprot, 8, 0x02u);
    EXPECT_EQ(device.smc().value(Reg::SMC_PMPROT), 0x02u);
    EXPECT_EQ(savedSmc.value(Reg::SMC_PMPROT), 0x20u);
}

struct ErrorCase {
    const char* name;
    uint32_t address;
    uint32_t width;
    bool write;
    uint32_t value;
    GuestErrorKind kind;
    const char* reg;
};

const uint32_t kSopt2 = addressOf(Instance::SIM_, Reg::SIM_SOPT2);
const uint32_t kData = addressOf(Instance::LPUART0_, Reg::LPUART_DATA);

const ErrorCase kErrors[] = {
    {"unmodelled register", addressOf(Instance::SIM_, Reg::SIM_SOPT1) + 0x100, 32, false, 0,
     GuestErrorKind::UnmodelledRegister, ""},
    {"8-bit read of a 32-bit register", kSopt2, 8, false, 0, GuestErrorKind::WrongWidth, "SOPT2"},
    {"write to bits of no field", kSopt2, 32, true, 0x0C000001u, GuestErrorKind::BitsOfNoField, "SOPT2"},
    {"BFI data wider than LPUART0SRC", decorated(kSopt2, 26, 2), 32, true, 7u << 26, GuestErrorKind::BfiTooWide,
     "SOPT2"},
    {"DATA written with the transmitter off", kData, 32, true, 'x', GuestErrorKind::Behaviour, "DATA"},
};

class GuestErrors : public RegisterAccessTest, public testing::WithParamInterface<ErrorCase> {
  protected:
    Bus::Result access(uint32_t pc)
    {
        const ErrorCase& c = GetParam();
        return c.write ? device.bus().write(c.address, c.width, c.value, pc)
                       : device.bus().read(c.address, c.width, pc);
    }
};

TEST_P(GuestErrors, AreReportedOncePerRegisterAndPcWithWhereAndWhat)
{
    const ErrorCase& c = GetParam();
    EXPECT_FALSE(access(0x410).fault) << "a guest error does not stop the run";
    EXPECT_FALSE(access(0x410).fault);
    ASSERT_EQ(errors.size(), 1u) << "the same access at the same PC again";
    EXPECT_EQ(errors[0].kind, c.kind);
    EXPECT_EQ(errors[0].reg, c.reg);
    EXPECT_EQ(errors[0].address, c.address);
    EXPECT_EQ(errors[0].value, c.write ? c.value : 0u);
    EXPECT_EQ(errors[0].pc, 0x410u);
    ASSERT_EQ(device.guestErrors().size(), 1u);
    EXPECT_NE(device.guestErrors()[0].find("PC 0x410"), std::string::npos) << device.guestErrors()[0];
    access(0x414);
    EXPECT_EQ(errors.size(), 2u) << "another PC is another report";
}

TEST_P(GuestErrors, AreFaultsInStrictMode)
{
    device.setStrict(true);
    const auto result = access(0x500);
    ASSERT_TRUE(result.fault);
    EXPECT_EQ(result.fault->kind, FaultKind::GuestError);
}

INSTANTIATE_TEST_SUITE_P(Kinds, GuestErrors, testing::ValuesIn(kErrors),
                         [](const testing::TestParamInfo<ErrorCase>& info) {
                             return "row" + std::to_string(info.index);
                         });

TEST_F(RegisterAccessTest, FieldWritesOfTheFirmwareFormsAreNoGuestErrors)
{
    ASSERT_FALSE(device.bus().write(decorated(kSopt2, 26, 2), 32, 3u << 26).fault);
    ASSERT_FALSE(device.bus().read(decorated(kSopt2, 26, 2), 32).fault);
    ASSERT_FALSE(device.bus().write(kSopt2, 32, 0x0F000000u).fault);
    EXPECT_TRUE(errors.empty()) << errors.front().text();
}

class DebugAccessTest : public RegisterAccessTest {
  protected:
    DebugAccessTest()
    {
        device.portb().setField(field::PORT_PCR_MUX, pin::LPUART0_RX.mux, pin::LPUART0_RX.pin);
        device.mcg().setValue(Reg::MCG_MC, field::MCG_MC_HIRCEN.mask());
        device.sim().setField(field::SIM_SOPT2_LPUART0SRC, 1);
        device.lpuart0().setValue(Reg::LPUART_BAUD, field::LPUART_BAUD_OSR.insert(96, 25));
    }
    const uint32_t stat = addressOf(Instance::LPUART0_, Reg::LPUART_STAT);
};

TEST_F(DebugAccessTest, ReadsWithoutSideEffects)
{
    const uint8_t byte = 'k';
    device.lpuart0().queueInput(&byte, 1);
    device.lpuart0().setValue(Reg::LPUART_CTRL, field::LPUART_CTRL_RE.mask()); // enabled behind its back
    EXPECT_EQ(device.bus().debugRead(stat, 32).value & field::LPUART_STAT_RDRF.mask(), 0u);
    device.timeline().advanceBy(100000);
    EXPECT_EQ(device.lpuart0().pendingInput(), 1u) << "a debug look at STAT starts no on-demand byte";

    device.bus().read(stat, 32);
    device.timeline().advanceBy(100000);
    ASSERT_NE(device.bus().debugRead(stat, 32).value & field::LPUART_STAT_RDRF.mask(), 0u);
    EXPECT_EQ(device.bus().debugRead(kData, 32).value, 'k');
    EXPECT_NE(device.bus().debugRead(decorated(stat, 21, 1), 32).value, 0u) << "RDRF through a UBFX address";
    EXPECT_EQ(device.bus().read(kData, 32).value, 'k') << "the debugger's read popped nothing";

    const uint32_t ctrl = addressOf(Instance::SysTick_, Reg::SysTick_CTRL);
    device.systick().setField(field::SysTick_CTRL_COUNTFLAG, 1);
    EXPECT_NE(device.bus().debugRead(ctrl, 32).value, 0u);
    EXPECT_NE(device.bus().read(ctrl, 32).value, 0u) << "COUNTFLAG survived the debug read";
}

TEST_F(DebugAccessTest, IsNeitherRecordedNorObservedNorAGuestError)
{
    int observed = 0;
    device.bus().setObserver([&](const Access&, const std::string&) { ++observed; });
    device.bus().startRecording();
    device.bus().debugRead(stat, 32);
    ASSERT_FALSE(device.bus().debugWrite(kSopt2, 32, 0xFFFFFFFFu).fault);
    EXPECT_EQ(device.sim().field(field::SIM_SOPT2_LPUART0SRC), 3u) << "the write took effect";
    EXPECT_TRUE(device.bus().takeRecording().empty());
    EXPECT_EQ(observed, 0);
    EXPECT_TRUE(errors.empty());
    device.bus().read(stat, 32);
    EXPECT_EQ(observed, 1) << "the firmware's accesses are still observed";
}

TEST_F(DebugAccessTest, FaultsWhereTheFirmwareWould)
{
    device.sim().setValue(Reg::SIM_SCGC5, 0);
    const auto gated = device.bus().debugRead(stat, 32);
    ASSERT_TRUE(gated.fault);
    EXPECT_EQ(gated.fault->kind, FaultKind::ClockGated);
    EXPECT_EQ(device.bus().debugRead(0x40100000u, 32).fault->kind, FaultKind::Unmapped);
}

} // namespace
