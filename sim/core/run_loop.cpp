#include "run_loop.h"
#include "hex_text.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace mulcon::sim {
namespace {

constexpr uint64_t kMaxDrain = uint64_t{1} << 22; // cycles a halt waits for the transmitter
// Where a firmware ends for good: the C library's exit, the bare simulator images' exit and the
// handler of every exception without its own. A loop there ends the run even when exceptions
// could still interrupt it.
constexpr const char* kEndSymbols[] = {"_exit", "sim_exit", "DefaultISR"};

} // namespace

RunLoop::RunLoop(Owner& owner, const Parts& parts)
    : owner_(owner), image_(parts.image), core_(parts.core), device_(parts.device), exceptions_(parts.exceptions),
      unit_(parts.unit), bus_(parts.bus), idle_(parts.idle), console_(parts.console), observers_(parts.observers),
      clock_(parts.clock), stretch_(parts.device.flash(), IdleDetector::kMaxProbe)
{
    idle_.setCode(parts.device.flash(), &console_);
}

void RunLoop::requestReset()
{
    resetRequested_ = true;
    core_.limitRun(0);
}

void RunLoop::reset()
{
    fault_.reset();
    resetRequested_ = false;
}

void RunLoop::restore(uint64_t exceptionsTaken, const std::optional<FaultRecord>& fault)
{
    exceptionsTaken_ = exceptionsTaken;
    fault_ = fault;
    observedPrimask_ = core_.state().primask;
    resetRequested_ = false;
}

void RunLoop::attachObservers()
{
    idle_.setProvingEarly(observers_.empty());
    if (observers_.empty()) {
        core_.setObserver(nullptr);
        device_.bus().setObserver({});
        return;
    }
    core_.setObserver(observers_.target());
    observedPrimask_ = core_.state().primask;
    if (!observers_.wantsBusAccesses()) {
        device_.bus().setObserver({});
        return;
    }
    device_.bus().setObserver([this](const model::Access& access, const std::string& fields) {
        observePrimask();
        observers_.busAccess(access, fields, core_.pc());
    });
}

// ---- Run loop -----------------------------------------------------------------------------------

Stop RunLoop::run(bool single)
{
    if (core_.hasBreakpoint(core_.pc())) {
        core_.skipBreakpointOnce(); // resuming from a breakpoint executes its instruction
    }
    idle_.setSkipping(!core_.debugStopsSet());
    nothingPreempts_ = false; // the debugger may have changed anything since
    found_ = kNone;
    const model::Timeline& timeline = device_.timeline();
    for (;;) {
        if (const RunClock::Limit limit = clock_.reached(); limit != RunClock::Limit::None) {
            return limitStop(limit);
        }
        const bool eventDue = timeline.nextEventTime() <= core_.cycles();
        clock_.sync();
        if (eventDue || !nothingPreempts_) {
            if (auto stop = takePendingException(eventDue)) {
                return *stop;
            }
        }
        nothingPreempts_ = false;
        console_.offerLineRateInput();
        const uint64_t end = clock_.sliceEnd();
        const CoreEvent event = single ? core_.step() : core_.run(end);
        clock_.sync();
        clock_.account();
        observePrimask();
        if (auto stop = settle(event)) {
            return *stop;
        }
        if (single) {
            return Stop{StopKind::Step, "step", core_.pc()};
        }
        if (event == CoreEvent::None && core_.cycles() >= end) {
            if (auto stop = idle()) {
                return *stop;
            }
        }
    }
}

std::optional<Stop> RunLoop::checkLimits()
{
    const RunClock::Limit limit = clock_.reached();
    if (limit == RunClock::Limit::None) {
        return std::nullopt;
    }
    return limitStop(limit);
}

// The stop for a bound reached (never None).
Stop RunLoop::limitStop(RunClock::Limit limit) const
{
    const uint32_t pc = core_.pc();
    switch (limit) {
    case RunClock::Limit::None:
    case RunClock::Limit::Interrupted:
        break;
    case RunClock::Limit::Cycles:
        return Stop{StopKind::TimeLimit,
                    "time limit: " + std::to_string(clock_.cycleLimit()) + " cycles reached at " + where(pc), pc};
    case RunClock::Limit::HostTime:
        return Stop{StopKind::TimeLimit, "time limit: host time out at " + where(pc), pc};
    }
    return Stop{StopKind::Interrupted, "interrupted at " + where(pc), pc};
}

std::optional<Stop> RunLoop::settleAny(CoreEvent event)
{
    const uint32_t pc = core_.pc();
    if (resetRequested_) {
        owner_.systemReset();
        return std::nullopt;
    }
    if (bus_.takeInputWait()) {
        if (auto stop = waitForInput()) {
            return stop;
        }
    }
    if (const auto stall = bus_.takeStall()) {
        return halt("the firmware polls " + hex(stall->address) + " at " + where(stall->pc) +
                    " and nothing can change what it reads");
    }
    switch (event) {
    case CoreEvent::None:
    case CoreEvent::PriorityChange:
    case CoreEvent::Stopped:
        return std::nullopt;
    case CoreEvent::Fault:
        return raiseFault(core_.fault().cause, core_.fault().pc);
    case CoreEvent::Svc:
        // SVC is taken at once; a priority that blocks it turns it into a HardFault.
        if (exceptions_.priority(model::exception::kSvCall) >= exceptions_.executionPriority(core_.state().primask)) {
            return raiseFault("SVC at a priority that blocks SVCall", pc - 2);
        }
        exceptions_.setPending(model::exception::kSvCall);
        return std::nullopt;
    case CoreEvent::Bkpt:
        return bkpt();
    case CoreEvent::Breakpoint:
        return Stop{StopKind::Breakpoint, "breakpoint at " + where(pc), pc};
    case CoreEvent::Watchpoint:
        return Stop{StopKind::Watchpoint, "watchpoint on " + hex(core_.watchAddress()) + " at " + where(pc), pc,
                    core_.watchAddress()};
    case CoreEvent::ExceptionReturn:
        return exceptionReturn();
    case CoreEvent::Sleep:
        return sleep();
    }
    return std::nullopt;
}

std::optional<Stop> RunLoop::bkpt()
{
    const uint32_t pc = core_.pc();
    if (owner_.takeBkpt(core_.immediate())) {
        if (core_.pc() == pc) {
            core_.setReg(CoreRegister::Pc, pc + 2);
        }
        return std::nullopt;
    }
    if (debuggerAttached_) {
        return Stop{StopKind::Breakpoint, "breakpoint at " + where(pc), pc};
    }
    return raiseFault("BKPT instruction with no debugger attached", pc);
}

// A slice ran to its end: a loop of registers and flash that comes back to the same state never
// ends by itself. With no exception that could interrupt it, it is a halt; otherwise its rounds
// are skipped up to the next event.
std::optional<Stop> RunLoop::probeLoop()
{
    // Without skipping, a loop found only matters as a halt: where it could not be one (the loop
    // would keep the registers, PRIMASK and PC it has now), the probe would step for nothing.
    if (!idle_.skips() && canBeInterrupted(core_.state().primask) && !atEnd(core_.pc())) {
        return std::nullopt;
    }
    const uint64_t until = clock_.sliceEnd();
    if (probeNeedless(until)) {
        nothingPreempts_ = true; // nothing ran since the look
        return std::nullopt;
    }
    const IdleDetector::Loop loop = idle_.probe(until);
    if (loop.event != CoreEvent::None) {
        clock_.sync();
        return settle(loop.event);
    }
    if (!loop.found) {
        return std::nullopt;
    }
    if (!canBeInterrupted(core_.state().primask) || atEnd(core_.pc())) {
        return halt("the core loops forever at " + where(core_.pc()));
    }
    idle_.skip(loop, until);
    return std::nullopt;
}

// A probe here would run what the run runs and find nothing: with PRIMASK set (privileged) and an
// exception waiting, in flash code proven to reach CPSIE or the probe's count first, within the
// slice, which the next event (or the cycle limit) ends. What the run does next is what follows such
// a probe: the core runs on to the slice's end, or to CPSIE, with nothing else to tell. Only for the
// plain run: the others tell or count the branches a probe keeps to itself.
inline bool RunLoop::probeNeedless(uint64_t until)
{
    const CpuCore::State& s = core_.state();
    if (!s.primask || !heldBack_ || !core_.privileged() || !s.thumb || branchCounting_ || !observers_.empty() ||
        core_.debugStopsSet() || until != clock_.bounded(device_.timeline().nextEventTime())) {
        return false;
    }
    const uint64_t cycles = stretch_.probeCycles(s.r[15]);
    return cycles != MaskedStretch::kUnproven && s.cycles + cycles < until;
}

bool RunLoop::atEnd(uint32_t pc) const
{
    return std::any_of(std::begin(kEndSymbols), std::end(kEndSymbols), [&](const char* name) {
        const Symbol* symbol = image_.find(name);
        return symbol != nullptr && pc >= symbol->address && pc - symbol->address < std::max(symbol->size, 2u);
    });
}

// Whether an exception could ever preempt the core from here on, without the core doing anything
// but registers and flash: a source that is enabled with a priority above the current one.
bool RunLoop::canBeInterrupted(bool primask) const
{
    const int current = exceptions_.executionPriority(primask);
    const uint32_t tick = device_.systick().value(model::Reg::SysTick_CTRL);
    if ((tick & 3u) == 3u && exceptions_.priority(model::exception::kSysTick) < current) {
        return true;
    }
    const uint32_t enabled = device_.nvic().enabled();
    for (uint32_t irq = 0; irq < 32; ++irq) {
        if ((enabled & (1u << irq)) != 0 && exceptions_.priority(model::exception::kFirstIrq + irq) < current) {
            return true;
        }
    }
    return false;
}

std::optional<Stop> RunLoop::sleep()
{
    model::Timeline& timeline = device_.timeline();
    // WFI wakes for an exception that would preempt were PRIMASK clear.
    while (!exceptions_.preempting(false)) {
        const uint64_t next = timeline.nextEventTime();
        if (next == UINT64_MAX || !canBeInterrupted(false)) {
            return halt("WFI at " + where(core_.pc() - 2) + " and nothing can wake the core");
        }
        const uint64_t until = clock_.bounded(next);
        clock_.pass(until);
        if (until != next || clock_.expired()) {
            return checkLimits();
        }
    }
    return std::nullopt;
}

std::optional<Stop> RunLoop::waitForInput()
{
    if (console_.waitForInput(clock_.deadline()) == ConsoleBridge::Wait::Resume) {
        return std::nullopt;
    }
    drainTransmitter();
    const uint32_t pc = core_.pc();
    return Stop{StopKind::EndOfInput, "end of input: the firmware waits for more at " + where(pc), pc};
}

Stop RunLoop::halt(const std::string& what)
{
    drainTransmitter();
    const uint32_t pc = core_.pc();
    const uint32_t active = unit_.current();
    const std::string mode = active == 0 ? " in thread mode" : " in " + model::exceptionName(active);
    if (active == model::exception::kHardFault && fault_) {
        return Stop{StopKind::Fault, "fault: " + fault_->cause + " at " + where(fault_->pc) + "; " + what + mode, pc};
    }
    return Stop{StopKind::Halt, "halt: " + what + mode, pc};
}

// What the firmware wrote to DATA before the end still leaves the pin, as it would on the chip.
void RunLoop::drainTransmitter()
{
    model::Timeline& timeline = device_.timeline();
    const uint64_t limit = core_.cycles() + kMaxDrain;
    while (!device_.lpuart0().transmitIdle() && timeline.nextEventTime() <= limit) {
        clock_.pass(timeline.nextEventTime());
        idle_.forget(); // time passed without the core: the next look is no round of its poll
    }
    clock_.account();
}

// ---- Faults and exceptions ----------------------------------------------------------------------

// Stacking takes the entry's cycles; an exception of a higher priority that becomes pending in
// that time is the one taken (late arrival), on the same frame. The cause of a fault on the way.
inline std::optional<std::string> RunLoop::enter(uint32_t number, uint32_t returnAddress)
{
    if (auto error = unit_.stack(returnAddress)) {
        return error;
    }
    idle_.exceptionTaken();
    number = lateArrival(kExceptionEntryCycles, number);
    if (auto error = unit_.enter(number, device_.scb().vectorTable())) {
        return error;
    }
    ++exceptionsTaken_;
    observePrimask();
    entered(number, returnAddress);
    return std::nullopt;
}

// An exception entered without a fault was the most urgent one pending (or, arriving late, more
// urgent still): nothing left pending preempts its handler, so only the core is told whether
// something is pending. A fault on the way enters HardFault instead, which NMI may preempt.
std::optional<Stop> RunLoop::enterPending(uint32_t number)
{
    for (;;) {
        const uint32_t returnAddress = core_.pc();
        const auto error = enter(number, returnAddress);
        if (!error) {
            core_.setExceptionPending(exceptions_.mostUrgentPending().has_value());
            return std::nullopt;
        }
        if (auto stop = raiseFault(*error, returnAddress)) {
            return stop;
        }
        number = preempting();
        if (number == kNone) {
            return std::nullopt;
        }
    }
}

// An exception return with something pending that preempts what it returns to goes straight to
// that handler on the same frame (tail-chaining); otherwise the frame is unstacked.
std::optional<Stop> RunLoop::exceptionReturn()
{
    const uint32_t from = unit_.current();
    const uint32_t returning = core_.pc();
    const uint32_t excReturn = core_.excReturn();
    if (const auto error = unit_.deactivate(excReturn)) {
        return raiseFault(*error, returning);
    }
    idle_.exceptionTaken();
    if (const uint32_t next = preempting(); next != kNone) {
        const uint32_t number = lateArrival(kTailChainCycles, next);
        const bool process = excReturn == ExceptionUnit::kReturnToThreadPsp;
        uint32_t resume = 0;
        core_.readWord(core_.reg(process ? CoreRegister::Psp : CoreRegister::Msp) + 24, resume);
        core_.setReg(CoreRegister::Lr, excReturn);
        if (const auto error = unit_.enter(number, device_.scb().vectorTable())) {
            return raiseFault(*error, returning);
        }
        ++exceptionsTaken_;
        observers_.exceptionReturned(from, resume);
        entered(number, resume);
        return std::nullopt;
    }
    if (const auto error = unit_.unstack(excReturn)) {
        return raiseFault(*error, returning);
    }
    core_.addCycles(kExceptionReturnCycles);
    // Unstacking changes no pending, active or PRIMASK state: the look above holds for the run
    // loop's next round unless an event comes due in the return's cycles.
    nothingPreempts_ = true;
    observePrimask();
    observers_.exceptionReturned(from, core_.pc());
    if (observers_.wantsBranches()) {
        observers_.branchTaken(returning, core_.pc(), BranchKind::ExceptionReturn);
    }
    return std::nullopt;
}

// A fault becomes HardFault, or lockup when the core is in HardFault or NMI already or cannot
// enter HardFault.
std::optional<Stop> RunLoop::raiseFault(const std::string& cause, uint32_t pc)
{
    fault_ = FaultRecord{cause, pc};
    observers_.faultRaised(*fault_);
    const uint32_t active = unit_.current();
    const auto lockup = [&](const std::string& why) {
        drainTransmitter();
        return Stop{StopKind::Lockup, "lockup: " + why + " at " + where(pc) + " in " + model::exceptionName(active),
                    pc};
    };
    if (exceptions_.executionPriority(false) < 0) {
        return lockup(cause);
    }
    if (const auto error = unit_.stack(pc)) {
        return lockup(cause + ", then " + *error);
    }
    core_.addCycles(kExceptionEntryCycles);
    if (const auto error = unit_.enter(model::exception::kHardFault, device_.scb().vectorTable())) {
        return lockup(cause + ", then " + *error);
    }
    idle_.forget();
    ++exceptionsTaken_;
    entered(model::exception::kHardFault, pc);
    return std::nullopt;
}

// ---- Time ---------------------------------------------------------------------------------------

void RunLoop::notePrimask()
{
    observedPrimask_ = core_.state().primask;
    observers_.primaskChanged(observedPrimask_);
}

} // namespace mulcon::sim
