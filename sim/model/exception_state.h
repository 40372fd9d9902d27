// The ARMv6-M exception state around the core: which exceptions are pending (NMI, SysTick and PendSV
// in the SCB, the device interrupts in the NVIC, HardFault and SVCall raised by the core), which are
// active, their priorities, the execution priority and the exception that preempts next.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <bit>

#include "device_description.h"
#include "interrupt_controller.h"
#include "system_control.h"

namespace mulcon::model {

namespace exception {
// Exception numbers are vector words: the IRQn_Type value + 16.
inline constexpr uint32_t kFirstIrq = 16;
inline constexpr uint32_t kReset = 1;
inline constexpr uint32_t kNmi = irq::NonMaskableInt_IRQn + kFirstIrq;
inline constexpr uint32_t kHardFault = irq::HardFault_IRQn + kFirstIrq;
inline constexpr uint32_t kSvCall = irq::SVCall_IRQn + kFirstIrq;
inline constexpr uint32_t kPendSv = irq::PendSV_IRQn + kFirstIrq;
inline constexpr uint32_t kSysTick = irq::SysTick_IRQn + kFirstIrq;
inline constexpr uint32_t kCount = QT21H6_VECTOR_COUNT; // exception numbers 0 to 47; 32 device interrupts
} // namespace exception

// The handler name stem of an exception number: "SysTick", "HardFault", "LPUART0", "Reserved20".
std::string exceptionName(uint32_t number);

class ExceptionState {
  public:
    // Thread mode, no exception active: below every configurable priority (0 to 3).
    static constexpr int kThreadPriority = 4;

    ExceptionState(SystemControl& scb, InterruptController& nvic) : scb_(scb), nvic_(nvic) {}

    // -2 for NMI, -1 for HardFault, 0 to 3 as SHP and IP give for the others.
    int priority(uint32_t number) const;
    bool pending(uint32_t number) const;
    void setPending(uint32_t number);

    // The priority the core runs at: that of the most urgent active exception, boosted to 0 by
    // PRIMASK.
    int executionPriority(bool primask) const;
    // The most urgent pending exception (lowest priority value, then lowest number), if any. Asked
    // several times per exception: inline, and one pending alone needs no priorities.
    std::optional<uint32_t> mostUrgentPending() const
    {
        const uint64_t pending = pendingSet();
        if ((pending & (pending - 1)) == 0) {
            return pending == 0 ? std::nullopt : std::optional<uint32_t>(std::countr_zero(pending));
        }
        return mostUrgentOf(pending);
    }
    // Whether exception `number`, pending, preempts at once. PRIMASK holds back every exception of a
    // configurable priority (0 and above) without a look at priorities.
    bool preempts(uint32_t number, bool primask) const
    {
        if (primask && number > exception::kHardFault) {
            return false;
        }
        return priority(number) < executionPriority(primask);
    }
    // The pending exception that preempts at once, if any.
    std::optional<uint32_t> preempting(bool primask) const
    {
        const auto best = mostUrgentPending();
        if (best && preempts(*best, primask)) {
            return best;
        }
        return std::nullopt;
    }

    // Entry: pending to active. Return: no longer active, the core back in `resumed` (0: thread).
    void activate(uint32_t number);
    void deactivate(uint32_t number, uint32_t resumed)
    {
        active_ &= ~(uint64_t{1} << number);
        scb_.setActiveException(resumed);
    }
    void reset();
    // The state of `from` (a snapshot of this one, on the same SCB and NVIC).
    void assignState(const ExceptionState& from)
    {
        active_ = from.active_;
        hardFaultPending_ = from.hardFaultPending_;
        svCallPending_ = from.svCallPending_;
    }

  private:
    // One bit per exception number: those pending (device interrupts only while enabled).
    uint64_t pendingSet() const
    {
        const auto bit = [](uint32_t number, bool pending) { return pending ? uint64_t{1} << number : 0u; };
        const uint32_t icsr = scb_.value(Reg::SCB_ICSR);
        return bit(exception::kNmi, field::SCB_ICSR_NMIPENDSET.extract(icsr) != 0) |
               bit(exception::kHardFault, hardFaultPending_) | bit(exception::kSvCall, svCallPending_) |
               bit(exception::kPendSv, field::SCB_ICSR_PENDSVSET.extract(icsr) != 0) |
               bit(exception::kSysTick, field::SCB_ICSR_PENDSTSET.extract(icsr) != 0) |
               uint64_t{nvic_.pending() & nvic_.enabled()} << exception::kFirstIrq;
    }
    // The most urgent of two or more pending.
    std::optional<uint32_t> mostUrgentOf(uint64_t pending) const;

    SystemControl& scb_;
    InterruptController& nvic_;
    // The state, all of it in assignState.
    uint64_t active_ = 0; // one bit per exception number
    bool hardFaultPending_ = false;
    bool svCallPending_ = false;
};

} // namespace mulcon::model
