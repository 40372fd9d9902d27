// The field table itself: registers inside their blocks without overlap, fields inside their
// registers without overlap, and the names the firmware and the model share.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "device_description.h"

using namespace mulcon::model;

namespace {

TEST(DeviceDescription, FieldsLieInsideTheirRegisterAndDoNotOverlap)
{
    std::map<Reg, uint32_t> used;
    for (const FieldInfo& f : allFields()) {
        const RegisterInfo& reg = registerInfo(f.handle.reg);
        const std::string key = std::string(reg.blockName) + "." + std::string(reg.name) + "." + std::string(f.name);
        EXPECT_GE(f.width(), 1u) << key;
        EXPECT_LE(f.bit() + f.width(), reg.width) << key << " leaves its register";
        EXPECT_EQ(used[f.handle.reg] & f.mask(), 0u) << key << " overlaps another field";
        used[f.handle.reg] |= f.mask();
    }
}

TEST(DeviceDescription, RegistersDoNotOverlapAndAreAligned)
{
    for (const RegisterInfo& a : allRegisters()) {
        EXPECT_EQ(a.offset % (a.width / 8), 0u) << a.blockName << "." << a.name;
        EXPECT_EQ((a.reset & ~static_cast<uint32_t>((uint64_t{1} << a.width) - 1)), 0u) << a.name << " reset too wide";
        for (const RegisterInfo& b : allRegisters()) {
            if (&a == &b || a.block != b.block) {
                continue;
            }
            const uint32_t aEnd = a.offset + a.stride() * a.count;
            const uint32_t bEnd = b.offset + b.stride() * b.count;
            EXPECT_TRUE(aEnd <= b.offset || bEnd <= a.offset) << a.blockName << "." << a.name << " overlaps " << b.name;
        }
    }
}

TEST(DeviceDescription, FindsArrayRegistersByOffset)
{
    uint32_t index = 99;
    const RegisterInfo* pcr = findRegister(Block::PORT_, 0x0C, &index);
    ASSERT_NE(pcr, nullptr);
    EXPECT_EQ(pcr->name, "PCR");
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(findRegister(Block::PORT_, 0x0E), nullptr) << "inside a register is not a register";
    EXPECT_EQ(findRegister(Block::SIM_, 0x1004)->name, "SOPT2");
    EXPECT_EQ(idOf(*findRegister(Block::SIM_, "SOPT2")), Reg::SIM_SOPT2);
}

TEST(DeviceDescription, AccessKindsBecomeMasks)
{
    const RegisterMasks& stat = masksOf(Reg::LPUART_STAT);
    EXPECT_EQ(stat.writeOneClear & field::LPUART_STAT_OR.mask(), field::LPUART_STAT_OR.mask());
    EXPECT_EQ(stat.writable & (field::LPUART_STAT_OR.mask() | field::LPUART_STAT_TDRE.mask()), 0u)
        << "OR is write-1-to-clear and TDRE read-only: neither is stored from a write";
    EXPECT_EQ(stat.readable & field::LPUART_STAT_TDRE.mask(), field::LPUART_STAT_TDRE.mask());
    const RegisterMasks& gpclr = masksOf(Reg::PORT_GPCLR);
    EXPECT_EQ(gpclr.described, 0xFFFFFFFFu);
    EXPECT_EQ(gpclr.writable | gpclr.readable, 0u) << "write-only: an action, never stored or read";
    EXPECT_EQ(masksOf(Reg::SysTick_CTRL).clearOnRead, field::SysTick_CTRL_COUNTFLAG.mask());
    EXPECT_EQ(masksOf(Reg::SCB_ICSR).writeOneSet,
              field::SCB_ICSR_PENDSTSET.mask() | field::SCB_ICSR_PENDSVSET.mask() | field::SCB_ICSR_NMIPENDSET.mask());
    EXPECT_EQ(masksOf(Reg::SMC_PMPROT).writeOnce, field::SMC_PMPROT_AVLLS.mask() | field::SMC_PMPROT_AVLP.mask());
}

TEST(DeviceDescription, HandlesCarryTheirPlace)
{
    static_assert(field::SIM_SOPT2_LPUART0SRC.reg == Reg::SIM_SOPT2);
    static_assert(field::SIM_SOPT2_LPUART0SRC.mask() == 0x0C000000u);
    static_assert(field::SIM_SOPT2_LPUART0SRC.insert(0x01000000u, 3) == 0x0D000000u);
    static_assert(field::SIM_SOPT2_LPUART0SRC.extract(0x0D000000u) == 3);
    EXPECT_EQ(registerInfo(Reg::LPUART_DATA).offset, 0xCu);
}

} // namespace
