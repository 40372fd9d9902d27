// The field table against the chip description, row by row: the one place where literal offsets and
// bit positions are written again, so that a field moved to a wrong but free bit is caught (the
// table's own consistency checks cannot see that). Access kinds and reset values are checked where
// the description states them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "device_description.h"

using namespace mulcon::model;

namespace {

struct GoldenRow {
    const char* block;
    const char* reg;
    uint32_t offset;
    const char* field;
    uint32_t bit;
    uint32_t width;
    std::optional<FieldAccess> access = std::nullopt;
    std::optional<uint32_t> reset = std::nullopt; // the field's value after reset
};

constexpr auto RO = FieldAccess::RO;
constexpr auto W1C = FieldAccess::W1C;

// clang-format off
const GoldenRow kGolden[] = {
    {"SIM", "SOPT1",   0x0000, "OSC32KSEL",     18, 2},
    {"SIM", "SOPT2",   0x1004, "TPMSRC",        24, 2},
    {"SIM", "SOPT2",   0x1004, "LPUART0SRC",    26, 2},
    {"SIM", "SOPT4",   0x100C, "TPM0CLKSEL",    24, 1},
    {"SIM", "SOPT4",   0x100C, "TPM1CLKSEL",    25, 1},
    {"SIM", "SOPT5",   0x1010, "LPUART0RXSRC",   2, 1},
    {"SIM", "SOPT7",   0x1018, "ADC0TRGSEL",     0, 4},
    {"SIM", "SOPT7",   0x1018, "ADC0PRETRGSEL",  4, 1},
    {"SIM", "SOPT7",   0x1018, "ADC0ALTTRGEN",   7, 1},
    {"SIM", "SCGC4",   0x1034, "I2C0",           6, 1},
    {"SIM", "SCGC4",   0x1034, "CMP0",          19, 1},
    {"SIM", "SCGC4",   0x1034, "VREF",          20, 1},
    {"SIM", "SCGC4",   0x1034, "SPI0",          22, 1},
    {"SIM", "SCGC5",   0x1038, "LPTMR",          0, 1},
    {"SIM", "SCGC5",   0x1038, "PORTA",          9, 1},
    {"SIM", "SCGC5",   0x1038, "PORTB",         10, 1},
    {"SIM", "SCGC5",   0x1038, "LPUART0",       20, 1},
    {"SIM", "SCGC6",   0x103C, "FTF",            0, 1},
    {"SIM", "SCGC6",   0x103C, "TPM0",          24, 1},
    {"SIM", "SCGC6",   0x103C, "TPM1",          25, 1},
    {"SIM", "SCGC6",   0x103C, "ADC0",          27, 1},
    {"SIM", "SCGC6",   0x103C, "RTC",           29, 1},
    {"SIM", "CLKDIV1", 0x1044, "OUTDIV4",       16, 3},
    {"SIM", "CLKDIV1", 0x1044, "OUTDIV1",       28, 4},
    {"MCG", "C1",      0x00,   "IRCLKEN",        1, 1},
    {"MCG", "C1",      0x00,   "CLKS",           6, 2},
    {"MCG", "C2",      0x01,   "IRCS",           0, 1},
    {"MCG", "C2",      0x01,   "EREFS0",         2, 1},
    {"MCG", "S",       0x06,   "OSCINIT0",       1, 1, RO},
    {"MCG", "S",       0x06,   "CLKST",          2, 2, RO},
    {"MCG", "SC",      0x08,   "FCRDIV",         1, 3},
    {"MCG", "MC",      0x18,   "LIRC_DIV2",      0, 3},
    {"MCG", "MC",      0x18,   "HIRCEN",         7, 1},
    {"OSC", "CR",      0x0,    "SC16P",          0, 1},
    {"OSC", "CR",      0x0,    "SC8P",           1, 1},
    {"OSC", "CR",      0x0,    "SC4P",           2, 1},
    {"OSC", "CR",      0x0,    "SC2P",           3, 1},
    {"OSC", "CR",      0x0,    "ERCLKEN",        7, 1},
    {"PORT", "PCR",    0x00,   "MUX",            8, 3},
    {"PORT", "PCR",    0x00,   "ISF",           24, 1, W1C},
    {"PORT", "GPCLR",  0x80,   "GPWD",           0, 16},
    {"PORT", "GPCLR",  0x80,   "GPWE",          16, 16},
    {"PORT", "GPCHR",  0x84,   "GPWD",           0, 16},
    {"PORT", "GPCHR",  0x84,   "GPWE",          16, 16},
    {"LPUART", "BAUD", 0x0,    "SBR",            0, 13},
    {"LPUART", "BAUD", 0x0,    "SBNS",          13, 1},
    {"LPUART", "BAUD", 0x0,    "BOTHEDGE",      17, 1},
    {"LPUART", "BAUD", 0x0,    "OSR",           24, 5},
    {"LPUART", "BAUD", 0x0,    "M10",           29, 1},
    {"LPUART", "STAT", 0x4,    "OR",            19, 1, W1C},
    {"LPUART", "STAT", 0x4,    "RDRF",          21, 1},
    {"LPUART", "STAT", 0x4,    "TDRE",          23, 1},
    {"LPUART", "CTRL", 0x8,    "PT",             0, 1},
    {"LPUART", "CTRL", 0x8,    "PE",             1, 1},
    {"LPUART", "CTRL", 0x8,    "M",              4, 1},
    {"LPUART", "CTRL", 0x8,    "RE",            18, 1, std::nullopt, 0},
    {"LPUART", "CTRL", 0x8,    "TE",            19, 1, std::nullopt, 0},
    {"SysTick", "CTRL", 0x0,   "ENABLE",         0, 1},
    {"SysTick", "CTRL", 0x0,   "TICKINT",        1, 1},
    {"SysTick", "CTRL", 0x0,   "CLKSOURCE",      2, 1},
    {"SysTick", "LOAD", 0x4,   "RELOAD",         0, 24},
    {"SCB", "SHP",     0x1C,   "PRI_3",         30, 2}, // SHP[1] bits 31:24, two priority bits
};
// clang-format on

// The registers named without a field: their offsets and widths.
struct GoldenRegister {
    const char* block;
    const char* reg;
    uint32_t offset;
    uint32_t width;
};

const GoldenRegister kGoldenRegisters[] = {
    {"SIM", "COPC", 0x1100, 32}, {"SMC", "PMPROT", 0x0, 8}, {"LPUART", "DATA", 0xC, 32},
    {"SysTick", "VAL", 0x8, 32}, {"SCB", "VTOR", 0x08, 32}, {"MCG", "C1", 0x0, 8},
    {"OSC", "CR", 0x0, 8},       {"PORT", "PCR", 0x0, 32},  {"SIM", "SOPT2", 0x1004, 32},
};

const RegisterInfo* registerNamed(const char* block, const char* reg)
{
    for (const RegisterInfo& info : allRegisters()) {
        if (info.blockName == block && info.name == reg) {
            return &info;
        }
    }
    return nullptr;
}

class FieldTableGolden : public testing::TestWithParam<GoldenRow> {};

TEST_P(FieldTableGolden, FieldSitsWhereTheChipHasIt)
{
    const GoldenRow& row = GetParam();
    const RegisterInfo* reg = registerNamed(row.block, row.reg);
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->offset, row.offset);
    const FieldInfo* found = nullptr;
    for (const FieldInfo& f : allFields()) {
        if (f.handle.reg == idOf(*reg) && f.name == row.field) {
            found = &f;
        }
    }
    ASSERT_NE(found, nullptr) << "the table lacks the field";
    EXPECT_EQ(found->bit(), row.bit);
    EXPECT_EQ(found->width(), row.width);
    if (row.access) {
        EXPECT_EQ(found->handle.access, *row.access);
    }
    if (row.reset) {
        EXPECT_EQ(found->handle.extract(reg->reset), *row.reset);
    }
}

INSTANTIATE_TEST_SUITE_P(Chip, FieldTableGolden, testing::ValuesIn(kGolden),
                         [](const testing::TestParamInfo<GoldenRow>& info) {
                             return std::string(info.param.block) + "_" + info.param.reg + "_" + info.param.field;
                         });

TEST(FieldTableGoldenRegisters, RegistersSitWhereTheChipHasThem)
{
    for (const GoldenRegister& row : kGoldenRegisters) {
        const RegisterInfo* reg = registerNamed(row.block, row.reg);
        ASSERT_NE(reg, nullptr) << row.block << "." << row.reg;
        EXPECT_EQ(reg->offset, row.offset) << row.block << "." << row.reg;
        EXPECT_EQ(reg->width, row.width) << row.block << "." << row.reg;
    }
}

} // namespace
