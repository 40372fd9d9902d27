// The exception state around the core: priorities from SHP and IP, pending bits from SCB and NVIC,
// the execution priority with PRIMASK, and which pending exception preempts.
#include <gtest/gtest.h>

#include "device.h"
#include "exception_state.h"

namespace {

namespace exc = mulcon::model::exception;

constexpr uint32_t kIcsr = 0xE000ED04u;
constexpr uint32_t kShp0 = 0xE000ED1Cu;
constexpr uint32_t kShp1 = 0xE000ED20u;
constexpr uint32_t kIser = 0xE000E100u;
constexpr uint32_t kIspr = 0xE000E200u;
constexpr uint32_t kIp0 = 0xE000E400u;

class ExceptionStateTest : public testing::Test {
  protected:
    void write(uint32_t address, uint32_t value) { device.bus().write(address, 32, value); }

    mulcon::model::Device device;
    mulcon::model::ExceptionState state{device.scb(), device.nvic()};
};

TEST_F(ExceptionStateTest, PrioritiesComeFromShpAndIp)
{
    write(kShp0, 3u << 30);                // SVCall
    write(kShp1, (1u << 30) | (2u << 22)); // SysTick, PendSV
    write(kIp0, 2u << 6 | 1u << 14);       // IRQ 0, IRQ 1
    EXPECT_EQ(state.priority(exc::kNmi), -2);
    EXPECT_EQ(state.priority(exc::kHardFault), -1);
    EXPECT_EQ(state.priority(exc::kSvCall), 3);
    EXPECT_EQ(state.priority(exc::kSysTick), 1);
    EXPECT_EQ(state.priority(exc::kPendSv), 2);
    EXPECT_EQ(state.priority(exc::kFirstIrq), 2);
    EXPECT_EQ(state.priority(exc::kFirstIrq + 1), 1);
}

TEST_F(ExceptionStateTest, ADeviceInterruptCompetesOnlyWhileEnabled)
{
    write(kIspr, 1u << 12);
    EXPECT_FALSE(state.pending(exc::kFirstIrq + 12));
    EXPECT_FALSE(state.preempting(false));
    write(kIser, 1u << 12);
    EXPECT_EQ(state.preempting(false), exc::kFirstIrq + 12);
}

TEST_F(ExceptionStateTest, TheMostUrgentWinsAndTiesGoToTheLowerNumber)
{
    write(kIser, 0xFFFFFFFFu);
    write(kIspr, (1u << 3) | (1u << 5));
    state.setPending(exc::kSysTick);
    state.setPending(exc::kPendSv);
    EXPECT_EQ(state.mostUrgentPending(), exc::kPendSv) << "all at priority 0: PendSV (14) before SysTick (15)";
    write(kShp1, 1u << 22 | 1u << 30);
    EXPECT_EQ(state.mostUrgentPending(), exc::kFirstIrq + 3);
    state.setPending(exc::kNmi);
    EXPECT_EQ(state.mostUrgentPending(), exc::kNmi);
}

TEST_F(ExceptionStateTest, PrimaskHoldsBackAllButNmiAndHardFault)
{
    state.setPending(exc::kSysTick);
    EXPECT_EQ(state.preempting(false), exc::kSysTick);
    EXPECT_EQ(state.preempting(true), std::nullopt);
    EXPECT_EQ(state.executionPriority(true), 0);
    state.setPending(exc::kNmi);
    EXPECT_EQ(state.preempting(true), exc::kNmi);
}

TEST_F(ExceptionStateTest, AnActiveHandlerBlocksEqualAndLowerUrgency)
{
    write(kShp1, 1u << 30); // SysTick at 1
    write(kIser, 0x7u);
    write(kIp0, (1u << 6) | (2u << 14) | (0u << 22)); // IRQ 0 at 1, IRQ 1 at 2, IRQ 2 at 0
    state.setPending(exc::kSysTick);
    state.activate(exc::kSysTick);
    EXPECT_FALSE(state.pending(exc::kSysTick));
    EXPECT_EQ(state.executionPriority(false), 1);
    write(kIspr, 0x3u);
    EXPECT_EQ(state.preempting(false), std::nullopt);
    write(kIspr, 0x4u);
    EXPECT_EQ(state.preempting(false), exc::kFirstIrq + 2);
    EXPECT_EQ(device.scb().field(mulcon::model::field::SCB_ICSR_VECTACTIVE), exc::kSysTick) << "VECTACTIVE";
    state.deactivate(exc::kSysTick, 0);
    EXPECT_EQ(state.executionPriority(false), mulcon::model::ExceptionState::kThreadPriority);
    EXPECT_EQ(device.scb().field(mulcon::model::field::SCB_ICSR_VECTACTIVE), 0u);
}

TEST_F(ExceptionStateTest, IcsrSetsAndClearsPendingBitsInPairs)
{
    write(kIcsr, 1u << 26);
    EXPECT_TRUE(state.pending(exc::kSysTick));
    write(kIcsr, 1u << 28);
    EXPECT_TRUE(state.pending(exc::kSysTick)) << "writing 0 to PENDSTSET changes nothing";
    EXPECT_TRUE(state.pending(exc::kPendSv));
    write(kIcsr, (1u << 25) | (1u << 27));
    EXPECT_FALSE(state.pending(exc::kSysTick));
    EXPECT_FALSE(state.pending(exc::kPendSv));
    write(kIcsr, 1u << 31);
    EXPECT_TRUE(state.pending(exc::kNmi));
    write(kIcsr, 0);
    EXPECT_TRUE(state.pending(exc::kNmi)) << "only the NMI's entry clears it";
    state.activate(exc::kNmi);
    EXPECT_FALSE(state.pending(exc::kNmi));
}

TEST(ExceptionNames, FollowTheHandlerNames)
{
    EXPECT_EQ(mulcon::model::exceptionName(exc::kHardFault), "HardFault");
    EXPECT_EQ(mulcon::model::exceptionName(exc::kSysTick), "SysTick");
    EXPECT_EQ(mulcon::model::exceptionName(exc::kFirstIrq + 12), "LPUART0");
    EXPECT_EQ(mulcon::model::exceptionName(exc::kFirstIrq + 31), "PORTB");
    EXPECT_EQ(mulcon::model::exceptionName(exc::kFirstIrq + 4), "Reserved20");
}

} // namespace
