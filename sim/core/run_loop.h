// The run of the core over the shared timeline: slices up to the next event or limit, the core's
// events settled after each (faults, SVC, BKPT, breakpoints, watchpoints, exception return, WFI),
// exceptions taken when they preempt, loops and polls that only wait skipped or ended as a halt, and
// the run's limits. It knows its owner only as the small interface below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "console_bridge.h"
#include "cpu_core.h"
#include "device.h"
#include "elf_image.h"
#include "exception_state.h"
#include "exception_unit.h"
#include "idle_detector.h"
#include "masked_stretch.h"
#include "observer_list.h"
#include "peripheral_bus.h"
#include "run_clock.h"
#include "stop.h"

namespace mulcon::sim {

class RunLoop {
  public:
    // What only the machine that owns the loop can do.
    class Owner {
      public:
        // The system reset the firmware requested.
        virtual void systemReset() = 0;
        // True when a handler took BKPT #imm (semihosting); the core resumes after the BKPT.
        virtual bool takeBkpt(uint8_t imm) = 0;

      protected:
        ~Owner() = default;
    };

    // The parts the loop runs.
    struct Parts {
        const ElfImage& image;
        CpuCore& core;
        model::Device& device;
        model::ExceptionState& exceptions;
        ExceptionUnit& unit;
        PeripheralBus& bus;
        IdleDetector& idle;
        ConsoleBridge& console;
        ObserverList& observers;
        RunClock& clock;
    };

    static constexpr uint32_t kExceptionEntryCycles = 15;
    static constexpr uint32_t kExceptionReturnCycles = 15;
    static constexpr uint32_t kTailChainCycles = 6;

    RunLoop(Owner& owner, const Parts& parts);

    // Runs until a stop; `single`: one instruction (and what it leads to).
    Stop run(bool single);

    // A BKPT instruction nobody else takes stops the run for the debugger instead of faulting.
    void setDebuggerAttached(bool attached) { debuggerAttached_ = attached; }
    bool debuggerAttached() const { return debuggerAttached_; }

    // The firmware asked for a system reset: the core stops after this instruction, and the owner
    // resets the system.
    void requestReset();
    // After a system reset: no reset pending, no fault taken.
    void reset();

    const std::optional<FaultRecord>& lastFault() const { return fault_; }
    uint64_t exceptionsTaken() const { return exceptionsTaken_; }
    // A snapshot's counters back in place.
    void restore(uint64_t exceptionsTaken, const std::optional<FaultRecord>& fault);

    // The observer list changed: the core and the bus tell it what it wants.
    void attachObservers();
    // The core counts taken branches (which its probes do not): every probe runs.
    void setBranchCounting(bool counting) { branchCounting_ = counting; }
    // Where an exception entered counts, as an edge from kEntryEdgeFrom to its number, in order with
    // the core's branches (none: null): a fuzzer's coverage without an observer.
    static constexpr uint32_t kEntryEdgeFrom = 0xFFFFFFFFu; // no instruction's address
    void setEntryCounts(const BranchCounts* counts) { entryCounts_ = counts != nullptr ? *counts : BranchCounts{}; }
    // The flash changed: what is known of its code is dropped.
    void codeChanged()
    {
        stretch_.forget();
        idle_.forgetCode();
    }

  private:
    std::optional<Stop> checkLimits();
    Stop limitStop(RunClock::Limit limit) const;
    // Inline when nothing is to settle but the event: a slice that reached its end, a PRIMASK
    // change or a stop, or an exception return (every handler's end), with no reset, input wait or
    // stall noted.
    std::optional<Stop> settle(CoreEvent event)
    {
        const bool quiet =
            event == CoreEvent::None || event == CoreEvent::PriorityChange || event == CoreEvent::Stopped;
        if ((quiet || event == CoreEvent::ExceptionReturn) && !resetRequested_ && !bus_.toSettle()) {
            return quiet ? std::nullopt : exceptionReturn();
        }
        return settleAny(event);
    }
    std::optional<Stop> settleAny(CoreEvent event);
    // After a slice that reached its end: inline while an exception preempts (kept for the next
    // round, which takes it with nothing run in between) or the core runs a proven round of its
    // poll, as most slice ends find.
    std::optional<Stop> idle()
    {
        found_ = preempting();
        if (found_ != kNone) {
            return std::nullopt;
        }
        if (idle_.inProvenRound()) {
            nothingPreempts_ = true; // nothing ran since the look
            return std::nullopt;
        }
        return probeLoop();
    }
    std::optional<Stop> probeLoop();
    [[gnu::always_inline]] bool probeNeedless(uint64_t until);
    std::optional<Stop> sleep();
    std::optional<Stop> waitForInput();
    bool canBeInterrupted(bool primask) const;
    bool atEnd(uint32_t pc) const;
    Stop halt(const std::string& what);
    void drainTransmitter();

    // No exception (number 0 is thread mode, never pending): kept as a plain number, not an
    // optional, which the compiler builds on the stack and reads back whole at every slice end.
    static constexpr uint32_t kNone = 0;
    // The exception that preempts now, kNone if none; the core learns whether one is pending at all
    // (held back by PRIMASK, so that clearing it ends the run). Inline: asked several times an
    // exception.
    uint32_t preempting()
    {
        const uint32_t number = exceptions_.mostUrgentPending().value_or(kNone);
        heldBack_ = number != kNone;
        core_.setExceptionPending(heldBack_);
        return heldBack_ && exceptions_.preempts(number, core_.state().primask) ? number : kNone;
    }
    // Inline while nothing preempts, as most rounds find. The exception the last slice's end found
    // preempting is the one, unless events ran since.
    std::optional<Stop> takePendingException(bool eventDue)
    {
        const uint32_t number = found_ != kNone && !eventDue ? found_ : preempting();
        found_ = kNone;
        if (number == kNone) {
            return std::nullopt;
        }
        return enterPending(number);
    }
    std::optional<Stop> enterPending(uint32_t number);
    // The entry or tail-chain takes `cycles`: an exception of a higher priority that becomes pending
    // in that time preempts instead (the one returned, else `number`). Only an event can make one
    // pending then. Inline: every entry.
    uint32_t lateArrival(uint32_t cycles, uint32_t number)
    {
        core_.addCycles(cycles);
        const bool eventDue = device_.timeline().nextEventTime() <= core_.cycles();
        clock_.sync();
        return eventDue ? exceptions_.preempting(core_.state().primask).value_or(number) : number;
    }
    [[gnu::always_inline]] std::optional<std::string> enter(uint32_t number, uint32_t returnAddress);
    std::optional<Stop> exceptionReturn();
    std::optional<Stop> raiseFault(const std::string& cause, uint32_t pc);
    std::optional<Stop> bkpt();

    // After every slice and exception: inline while nobody observes or PRIMASK stays.
    void observePrimask()
    {
        if (!observers_.empty() && core_.state().primask != observedPrimask_) {
            notePrimask();
        }
    }
    void notePrimask();
    // Exception `number` was entered from `returnAddress`: counted and told.
    void entered(uint32_t number, uint32_t returnAddress)
    {
        if (entryCounts_.counters != nullptr) {
            entryCounts_.count(kEntryEdgeFrom, number);
        }
        observers_.exceptionEntered(number, returnAddress);
    }

    std::string where(uint32_t pc) const { return image_.describe(pc); }

    Owner& owner_;
    const ElfImage& image_;
    CpuCore& core_;
    model::Device& device_;
    model::ExceptionState& exceptions_;
    ExceptionUnit& unit_;
    PeripheralBus& bus_;
    IdleDetector& idle_;
    ConsoleBridge& console_;
    ObserverList& observers_;
    RunClock& clock_;

    // The last look found nothing that preempts (and told the core what is pending), and nothing
    // but an event can have changed that before the run loop's next round.
    bool nothingPreempts_ = false;
    bool resetRequested_ = false;
    bool observedPrimask_ = false;
    bool debuggerAttached_ = false;
    bool branchCounting_ = false;
    bool heldBack_ = false;    // the last look found an exception pending that does not preempt
    uint32_t found_ = kNone;   // ... or the one that preempts, found at a slice's end
    BranchCounts entryCounts_; // no counters: none
    MaskedStretch stretch_;
    std::optional<FaultRecord> fault_;
    uint64_t exceptionsTaken_ = 0;
};

} // namespace mulcon::sim
