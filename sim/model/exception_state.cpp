#include "exception_state.h"

#include <algorithm>
#include <bit>

#include "interrupt_controller.h"
#include "system_control.h"

namespace mulcon::model {

// The handler name stems of the vector table.
std::string exceptionName(uint32_t number)
{
#define MULCON_SYSTEM_NAME(WORD, IRQN, HANDLER)                                                                        \
    case WORD:                                                                                                         \
        return #HANDLER;
#define MULCON_RESERVED_NAME(WORD)
#define MULCON_DEVICE_NAME(NAME, IRQ)                                                                                  \
    case (IRQ) + exception::kFirstIrq:                                                                                 \
        return #NAME;
    switch (number) {
    case 0:
        return "Thread";
    case exception::kReset:
        return "Reset";
        QT21H6_SYSTEM_VECTORS(MULCON_SYSTEM_NAME, MULCON_RESERVED_NAME)
        QT21H6_INTERRUPTS(MULCON_DEVICE_NAME)
    default:
        return "Reserved" + std::to_string(number);
    }
#undef MULCON_DEVICE_NAME
#undef MULCON_RESERVED_NAME
#undef MULCON_SYSTEM_NAME
}

int ExceptionState::priority(uint32_t number) const
{
    switch (number) {
    case exception::kNmi:
        return -2;
    case exception::kHardFault:
        return -1;
    case exception::kSvCall:
    case exception::kPendSv:
    case exception::kSysTick:
        return static_cast<int>(scb_.systemPriority(number));
    default:
        return number >= exception::kFirstIrq ? static_cast<int>(nvic_.priority(number - exception::kFirstIrq))
                                              : kThreadPriority;
    }
}

bool ExceptionState::pending(uint32_t number) const
{
    switch (number) {
    case exception::kNmi:
        return scb_.nmiPending();
    case exception::kHardFault:
        return hardFaultPending_;
    case exception::kSvCall:
        return svCallPending_;
    case exception::kPendSv:
        return scb_.pendSvPending();
    case exception::kSysTick:
        return scb_.sysTickPending();
    default:
        if (number < exception::kFirstIrq || number >= exception::kCount) {
            return false;
        }
        // A device interrupt competes only while the NVIC enables it.
        const uint32_t bit = 1u << (number - exception::kFirstIrq);
        return (nvic_.pending() & nvic_.enabled() & bit) != 0;
    }
}

void ExceptionState::setPending(uint32_t number)
{
    switch (number) {
    case exception::kNmi:
        scb_.setNmiPending(true);
        break;
    case exception::kHardFault:
        hardFaultPending_ = true;
        break;
    case exception::kSvCall:
        svCallPending_ = true;
        break;
    case exception::kPendSv:
        scb_.setPendSvPending(true);
        break;
    case exception::kSysTick:
        scb_.setSysTickPending(true);
        break;
    default:
        if (number >= exception::kFirstIrq && number < exception::kCount) {
            nvic_.setPending(number - exception::kFirstIrq);
        }
        break;
    }
}

// Only the active and pending exceptions are looked at, in number order.
int ExceptionState::executionPriority(bool primask) const
{
    int current = kThreadPriority;
    for (uint64_t set = active_ & ~uint64_t{1}; set != 0; set &= set - 1) {
        current = std::min(current, priority(static_cast<uint32_t>(std::countr_zero(set))));
    }
    return primask && current > 0 ? 0 : current;
}

std::optional<uint32_t> ExceptionState::mostUrgentOf(uint64_t pending) const
{
    std::optional<uint32_t> best;
    int bestPriority = 0;
    for (uint64_t set = pending; set != 0; set &= set - 1) {
        const auto n = static_cast<uint32_t>(std::countr_zero(set));
        const int p = priority(n);
        if (!best || p < bestPriority) {
            best = n;
            bestPriority = p;
        }
    }
    return best;
}

void ExceptionState::activate(uint32_t number)
{
    switch (number) {
    case exception::kNmi:
        scb_.setNmiPending(false);
        break;
    case exception::kHardFault:
        hardFaultPending_ = false;
        break;
    case exception::kSvCall:
        svCallPending_ = false;
        break;
    case exception::kPendSv:
        scb_.setPendSvPending(false);
        break;
    case exception::kSysTick:
        scb_.setSysTickPending(false);
        break;
    default:
        if (number >= exception::kFirstIrq) {
            nvic_.clearPending(number - exception::kFirstIrq);
        }
        break;
    }
    active_ |= uint64_t{1} << number;
    scb_.setActiveException(number);
}

void ExceptionState::reset()
{
    active_ = 0;
    hardFaultPending_ = svCallPending_ = false;
}

} // namespace mulcon::model
