// init_data_bss when the vector table is used in place and .data and .bss are empty: VTOR gets the
// flash table and no memory is touched.
#include <gtest/gtest.h>

#include <cstring>

#include "device.h"
#include "host_access.h"
#include "startup.h"

extern "C" {
alignas(4) uint32_t test_table[64];
alignas(4) uint8_t test_memory[16];
}
asm(".globl __VECTOR_TABLE\n .set __VECTOR_TABLE, test_table\n"
    ".globl __VECTOR_RAM\n .set __VECTOR_RAM, test_table\n"
    ".globl __RAM_VECTOR_TABLE_SIZE_BYTES\n .set __RAM_VECTOR_TABLE_SIZE_BYTES, 0x100\n"
    ".globl __DATA_ROM\n .set __DATA_ROM, test_memory\n"
    ".globl __DATA_END\n .set __DATA_END, test_memory\n"
    ".globl __DATA_RAM\n .set __DATA_RAM, test_memory + 8\n"
    ".globl __START_BSS\n .set __START_BSS, test_memory + 4\n"
    ".globl __END_BSS\n .set __END_BSS, test_memory + 4\n");

namespace {

TEST(InitDataBss, WithTheTableInPlaceAndEmptySectionsTouchesNothingButVtor)
{
    for (uint32_t i = 0; i < 64; ++i) {
        test_table[i] = 0x2000u + i;
    }
    std::memset(test_memory, 0x5A, sizeof test_memory);

    mulcon::model::Device device;
    mulcon::model::HostDeviceScope scope(device);
    device.bus().startRecording();
    init_data_bss();
    const auto accesses = device.bus().takeRecording();

    for (uint32_t i = 0; i < 64; ++i) {
        EXPECT_EQ(test_table[i], 0x2000u + i);
    }
    for (uint32_t i = 0; i < sizeof test_memory; ++i) {
        EXPECT_EQ(test_memory[i], 0x5A) << "byte " << i;
    }
    ASSERT_EQ(accesses.size(), 1u);
    EXPECT_EQ(accesses[0].address, 0xE000ED08u);
    EXPECT_EQ(accesses[0].value, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(test_table)));
}

} // namespace
