// Interrupt manager against the device model: the handler exchange in the RAM vector table, its
// range checks, and the nesting of the global interrupt mask.
#include <gtest/gtest.h>

#include <cstdint>

#include "device.h"
#include "host_access.h"
#include "interrupt/zmt_interrupt_manager.h"
#include "support/assert_capture.h"

using namespace mulcon::test;

// Stand-in for the linker's RAM vector table, with a guard word behind its 64 words.
extern "C" {
alignas(4) uint32_t test_ram_table[64 + 1];
}
asm(".globl __VECTOR_RAM\n .set __VECTOR_RAM, test_ram_table\n");

namespace {

constexpr uint32_t kTableWords = 64 + 1;

void handlerA() {}
void handlerB() {}

uint32_t wordOf(void (*handler)())
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handler));
}

uint32_t pattern(uint32_t word)
{
    return 0xA5000000u + word;
}

class InterruptManagerTest : public ::testing::Test {
  protected:
    InterruptManagerTest()
    {
        g_interruptDisableCount = 0;
        for (uint32_t i = 0; i < kTableWords; ++i) {
            test_ram_table[i] = pattern(i);
        }
    }

    // Every word but `changed` (all of them, by default) still holds its pattern.
    void expectTableUntouchedBut(uint32_t changed = kTableWords)
    {
        for (uint32_t i = 0; i < kTableWords; ++i) {
            if (i != changed) {
                EXPECT_EQ(test_ram_table[i], pattern(i)) << "word " << i;
            }
        }
    }

    mulcon::model::Device device;
    mulcon::model::HostDeviceScope scope{device};
};

struct InstallRow {
    const char* name;
    int irq;
    uint32_t word;
};

const InstallRow kInstallRows[] = {
    {"NMI, the lowest installable", NonMaskableInt_IRQn, 2},
    {"HardFault", HardFault_IRQn, 3},
    {"SysTick", SysTick_IRQn, 15},
    {"first peripheral interrupt", Reserved16_IRQn, 16},
    {"LPUART0", LPUART0_IRQn, 28},
    {"PORTB, the highest installable", PORTB_IRQn, 47},
};

TEST_F(InterruptManagerTest, ExchangesExactlyTheHandlerWordOfTheInterrupt)
{
    for (const InstallRow& row : kInstallRows) {
        SCOPED_TRACE(row.name);
        device.bus().startRecording();
        void* const first = INT_SYS_InstallHandler(static_cast<IRQn_Type>(row.irq), handlerA);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(first), pattern(row.word));
        EXPECT_EQ(test_ram_table[row.word], wordOf(handlerA));
        void* const second = INT_SYS_InstallHandler(static_cast<IRQn_Type>(row.irq), handlerB);
        EXPECT_EQ(second, reinterpret_cast<void*>(handlerA));
        EXPECT_EQ(test_ram_table[row.word], wordOf(handlerB));
        expectTableUntouchedBut(row.word);
        EXPECT_TRUE(device.bus().takeRecording().empty()) << "no register is involved";
        EXPECT_FALSE(device.primask()) << "interrupts are left as they are";
        test_ram_table[row.word] = pattern(row.word);
    }
}

struct RangeRow {
    int irq;
    int line;
    const char* expression;
};

const RangeRow kRangeRows[] = {
    {-15, 70, "ZMT_FEATURE_INTERRUPT_IRQ_MIN <= irqNumber"},
    {-128, 70, "ZMT_FEATURE_INTERRUPT_IRQ_MIN <= irqNumber"},
    {32, 71, "irqNumber <= ZMT_FEATURE_INTERRUPT_IRQ_MAX"},
    {127, 71, "irqNumber <= ZMT_FEATURE_INTERRUPT_IRQ_MAX"},
};

TEST_F(InterruptManagerTest, RefusesNumbersOutsideTheTableWithTheRangeAssertion)
{
    for (const RangeRow& row : kRangeRows) {
        SCOPED_TRACE(row.irq);
        const auto report =
            assertionReportOf([&] { INT_SYS_InstallHandler(static_cast<IRQn_Type>(row.irq), handlerA); });
        const AssertionReport expected{"../SDK/platform/system/src/interrupt/zmt_interrupt_manager", row.line,
                                       "INT_SYS_InstallHandler", row.expression};
        EXPECT_EQ(report, expected);
        expectTableUntouchedBut();
    }
}

TEST_F(InterruptManagerTest, OnlyTheOutermostEnableUnmasks)
{
    struct Step {
        const char* name;
        void (*call)();
        bool masked;
        uint32_t count;
    };
    const Step steps[] = {
        {"first disable masks", INT_SYS_DisableIRQGlobal, true, 1},
        {"nested disable", INT_SYS_DisableIRQGlobal, true, 2},
        {"inner enable keeps the mask", INT_SYS_EnableIRQGlobal, true, 1},
        {"outer enable unmasks", INT_SYS_EnableIRQGlobal, false, 0},
        {"unmatched enable changes nothing", INT_SYS_EnableIRQGlobal, false, 0},
        {"disable after the unmatched enable", INT_SYS_DisableIRQGlobal, true, 1},
        {"its enable unmasks again", INT_SYS_EnableIRQGlobal, false, 0},
    };
    for (const Step& step : steps) {
        step.call();
        EXPECT_EQ(device.primask(), step.masked) << step.name;
        EXPECT_EQ(g_interruptDisableCount, step.count) << step.name;
    }
}

TEST_F(InterruptManagerTest, UnmatchedEnableKeepsAMaskSetByOtherCode)
{
    __disable_irq();
    INT_SYS_EnableIRQGlobal();
    EXPECT_TRUE(device.primask());
    EXPECT_EQ(g_interruptDisableCount, 0u);
}

} // namespace
