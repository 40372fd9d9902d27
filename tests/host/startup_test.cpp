// init_data_bss with a distinct RAM vector table and non-empty .data and .bss: exactly the given
// ranges are copied and zeroed, and VTOR points at the RAM table.
#include <gtest/gtest.h>

#include <cstring>

#include "device.h"
#include "host_access.h"
#include "startup.h"

// Stand-ins for the linker's symbols, with guard words around every range.
extern "C" {
alignas(4) uint32_t test_flash_table[64 + 1];
alignas(4) uint32_t test_ram_table[64 + 1];
alignas(4) uint8_t test_data_rom[16];
alignas(4) uint8_t test_data_ram[16];
alignas(4) uint8_t test_bss[16];
}
asm(".globl __VECTOR_TABLE\n .set __VECTOR_TABLE, test_flash_table\n"
    ".globl __VECTOR_RAM\n .set __VECTOR_RAM, test_ram_table\n"
    ".globl __RAM_VECTOR_TABLE_SIZE_BYTES\n .set __RAM_VECTOR_TABLE_SIZE_BYTES, 0x100\n"
    ".globl __DATA_ROM\n .set __DATA_ROM, test_data_rom\n"
    ".globl __DATA_END\n .set __DATA_END, test_data_rom + 7\n"
    ".globl __DATA_RAM\n .set __DATA_RAM, test_data_ram\n"
    ".globl __START_BSS\n .set __START_BSS, test_bss\n"
    ".globl __END_BSS\n .set __END_BSS, test_bss + 5\n");

namespace {

TEST(InitDataBss, CopiesTheTableAndDataAndZeroesBssExactly)
{
    for (uint32_t i = 0; i < 65; ++i) {
        test_flash_table[i] = 0x1000u + i;
        test_ram_table[i] = 0xDEADBEEFu;
    }
    for (uint8_t i = 0; i < 16; ++i) {
        test_data_rom[i] = static_cast<uint8_t>(0x40 + i);
    }
    std::memset(test_data_ram, 0xEE, sizeof test_data_ram);
    std::memset(test_bss, 0xAA, sizeof test_bss);

    mulcon::model::Device device;
    mulcon::model::HostDeviceScope scope(device);
    device.bus().startRecording();
    init_data_bss();
    const auto accesses = device.bus().takeRecording();

    for (uint32_t i = 0; i < 64; ++i) {
        EXPECT_EQ(test_ram_table[i], 0x1000u + i) << "word " << i;
    }
    EXPECT_EQ(test_ram_table[64], 0xDEADBEEFu) << "only 64 words are copied";
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(test_data_ram[i], i < 7 ? 0x40 + i : 0xEE) << ".data byte " << i;
        EXPECT_EQ(test_bss[i], i < 5 ? 0x00 : 0xAA) << ".bss byte " << i;
    }
    const uint32_t ramTable = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(test_ram_table));
    ASSERT_EQ(accesses.size(), 1u);
    EXPECT_EQ(accesses[0],
              (mulcon::model::Access{0xE000ED08u, 0xE000ED08u, 32, mulcon::model::AccessForm::Plain, true, ramTable}));
    EXPECT_EQ(device.scb().vectorTable(), ramTable & ~0x7Fu);
}

} // namespace
