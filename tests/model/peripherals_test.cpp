// Register-level behaviour of the simple blocks: PORT pin control, write-1-to-clear, global pin
// control, the write-once power-mode protection and reserved bits.
#include <gtest/gtest.h>

#include "device.h"

using mulcon::model::Device;
using mulcon::model::Reg;
namespace field = mulcon::model::field;

namespace {

class PeripheralsTest : public ::testing::Test {
  protected:
    PeripheralsTest()
    {
        device.sim().setValue(Reg::SIM_SCGC5, field::SIM_SCGC5_PORTA.mask() | field::SIM_SCGC5_PORTB.mask());
    }
    void write(uint32_t address, uint32_t width, uint32_t value)
    {
        ASSERT_FALSE(device.bus().write(address, width, value).fault);
    }
    uint32_t read(uint32_t address, uint32_t width) { return device.bus().read(address, width).value; }
    Device device;
};

TEST_F(PeripheralsTest, PcrIsfClearsOnlyWhenWrittenOne)
{
    device.porta().setValue(Reg::PORT_PCR, 0x01000100u, 3);
    write(0x4004900Cu, 32, 0x00000700u);
    EXPECT_EQ(read(0x4004900Cu, 32), 0x01000700u) << "ISF written 0 stays";
    write(0x4004900Cu, 32, 0x01000700u);
    EXPECT_EQ(read(0x4004900Cu, 32), 0x00000700u);
}

TEST_F(PeripheralsTest, GlobalPinControlWritesTheLowHalfOfSelectedPcrs)
{
    device.portb().setValue(Reg::PORT_PCR, 0x000F0000u, 0);
    write(0x4004A080u, 32, 0x00030100u); // GPCLR: pins 0 and 1 get MUX 1
    EXPECT_EQ(device.portb().value(Reg::PORT_PCR, 0), 0x000F0100u) << "upper half unchanged";
    EXPECT_EQ(device.portb().value(Reg::PORT_PCR, 1), 0x00000100u);
    EXPECT_EQ(device.portb().value(Reg::PORT_PCR, 2), 0u);
    write(0x4004A084u, 32, 0x80000200u); // GPCHR: pin 31
    EXPECT_EQ(device.portb().value(Reg::PORT_PCR, 31), 0x00000200u);
    EXPECT_EQ(read(0x4004A080u, 32), 0u) << "write-only";
}

TEST_F(PeripheralsTest, ReservedBitsReadZeroAndIgnoreWrites)
{
    write(0x40048004u, 32, 0xFFFFFFFFu); // SOPT2: only TPMSRC and LPUART0SRC exist
    EXPECT_EQ(read(0x40048004u, 32), 0x0F000000u);
}

TEST_F(PeripheralsTest, PmprotIsWriteOnce)
{
    write(0x4007E000u, 8, 0x22u);
    write(0x4007E000u, 8, 0x00u);
    EXPECT_EQ(read(0x4007E000u, 8), 0x22u);
    EXPECT_FALSE(device.guestErrors().empty());
    device.reset();
    write(0x4007E000u, 8, 0x20u);
    EXPECT_EQ(read(0x4007E000u, 8), 0x20u) << "writable again after reset";
}

TEST_F(PeripheralsTest, UndescribedOffsetIsAGuestErrorNotAFault)
{
    const auto r = device.bus().read(0x40047100u, 32);
    EXPECT_FALSE(r.fault);
    EXPECT_EQ(r.value, 0u);
    ASSERT_EQ(device.guestErrors().size(), 1u);
    EXPECT_NE(device.guestErrors()[0].find("0x100"), std::string::npos);
}

} // namespace
