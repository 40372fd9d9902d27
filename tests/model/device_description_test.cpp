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
    std::map<std::string, uint32_t> used;
    for (const FieldInfo& f : allFields()) {
        const std::string key = std::string(f.block) + "." + std::string(f.reg);
        const RegisterInfo* reg = nullptr;
        for (const RegisterInfo& r : allRegisters()) {
            if (r.block == f.block && r.name == f.reg) {
                reg = &r;
            }
        }
        ASSERT_NE(reg, nullptr) << key << "." << f.name << " has no register";
        EXPECT_GE(f.width, 1u) << key << "." << f.name;
        EXPECT_LE(f.bit + f.width, reg->width) << key << "." << f.name << " leaves its register";
        EXPECT_EQ(used[key] & f.mask(), 0u) << key << "." << f.name << " overlaps another field";
        used[key] |= f.mask();
    }
}

TEST(DeviceDescription, RegistersDoNotOverlapAndAreAligned)
{
    for (const RegisterInfo& a : allRegisters()) {
        const uint32_t stride = a.count > 1 ? 4 : a.width / 8;
        EXPECT_EQ(a.offset % (a.width / 8), 0u) << a.block << "." << a.name;
        EXPECT_EQ((a.reset & ~static_cast<uint32_t>((uint64_t{1} << a.width) - 1)), 0u) << a.name << " reset too wide";
        for (const RegisterInfo& b : allRegisters()) {
            if (&a == &b || a.block != b.block) {
                continue;
            }
            const uint32_t aEnd = a.offset + stride * a.count;
            const uint32_t bEnd = b.offset + (b.count > 1 ? 4 : b.width / 8) * b.count;
            EXPECT_TRUE(aEnd <= b.offset || bEnd <= a.offset) << a.block << "." << a.name << " overlaps " << b.name;
        }
    }
}

TEST(DeviceDescription, FindsArrayRegistersByOffset)
{
    uint32_t index = 99;
    const RegisterInfo* pcr = findRegister("PORT", 0x0C, &index);
    ASSERT_NE(pcr, nullptr);
    EXPECT_EQ(pcr->name, "PCR");
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(findRegister("PORT", 0x0E), nullptr) << "inside a register is not a register";
    EXPECT_EQ(findRegister("SIM", 0x1004)->name, "SOPT2");
}

TEST(DeviceDescription, AccessKindsBecomeMasks)
{
    const RegisterMasks stat = masksOf("LPUART", "STAT");
    EXPECT_EQ(stat.writeOneClear & (1u << 19), 1u << 19) << "OR is write-1-to-clear";
    EXPECT_EQ(stat.readOnly & (1u << 23), 1u << 23) << "TDRE is read-only";
    EXPECT_EQ(stat.writable & ((1u << 19) | (1u << 23)), 0u);
    const RegisterMasks gpclr = masksOf("PORT", "GPCLR");
    EXPECT_EQ(gpclr.writable, 0xFFFFFFFFu);
    EXPECT_EQ(gpclr.readable, 0u) << "write-only";
}

}  // namespace
