#include "exception_state.h"

#include <array>

#include "interrupt_controller.h"
#include "system_control.h"

namespace mulcon::model {
namespace {

// The device interrupt names of the handler table, by IRQ number.
constexpr std::array<const char*, 32> kIrqNames = {
    "Reserved16", "Reserved17", "Reserved18", "Reserved19", "Reserved20", "FTFA",        "PMC",        "LLWU",
    "I2C0",       "Reserved25", "SPI0",       "Reserved27", "LPUART0",    "Reserved29",  "Reserved30", "ADC0",
    "CMP0",       "TPM0",       "TPM1",       "Reserved35", "RTC",        "RTC_Seconds", "Reserved38", "Reserved39",
    "Reserved40", "Reserved41", "Reserved42", "Reserved43", "LPTMR0",     "Reserved45",  "PORTA",      "PORTB"};

} // namespace

std::string exceptionName(uint32_t number)
{
    switch (number) {
    case 0:
        return "Thread";
    case exception::kReset:
        return "Reset";
    case exception::kNmi:
        return "NMI";
    case exception::kHardFault:
        return "HardFault";
    case exception::kSvCall:
        return "SVC";
    case exception::kPendSv:
        return "PendSV";
    case exception::kSysTick:
        return "SysTick";
    default:
        break;
    }
    if (number >= exception::kFirstIrq && number < exception::kCount) {
        return kIrqNames[number - exception::kFirstIrq];
    }
    return "Reserved" + std::to_string(number);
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

int ExceptionState::executionPriority(bool primask) const
{
    int current = kThreadPriority;
    for (uint32_t n = 1; n < exception::kCount; ++n) {
        if (active_.test(n) && priority(n) < current) {
            current = priority(n);
        }
    }
    return primask && current > 0 ? 0 : current;
}

std::optional<uint32_t> ExceptionState::mostUrgentPending() const
{
    std::optional<uint32_t> best;
    for (uint32_t n = 1; n < exception::kCount; ++n) {
        if (pending(n) && (!best || priority(n) < priority(*best))) {
            best = n;
        }
    }
    return best;
}

std::optional<uint32_t> ExceptionState::preempting(bool primask) const
{
    const auto best = mostUrgentPending();
    if (best && priority(*best) < executionPriority(primask)) {
        return best;
    }
    return std::nullopt;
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
    active_.set(number);
    scb_.setActiveException(number);
}

void ExceptionState::deactivate(uint32_t number, uint32_t resumed)
{
    active_.reset(number);
    scb_.setActiveException(resumed);
}

void ExceptionState::reset()
{
    active_.reset();
    hardFaultPending_ = svCallPending_ = false;
}

} // namespace mulcon::model
