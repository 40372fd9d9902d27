#include "machine.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace mulcon::sim {
namespace {

constexpr uint64_t kMaxDrain = uint64_t{1} << 22; // cycles a halt waits for the transmitter
constexpr uint32_t kSystemBase = model::memory::PPB.base;
constexpr uint32_t kFsec = 0x40C;
// Where a firmware ends for good: the C library's exit, the bare simulator images' exit and the
// handler of every exception without its own. A loop there ends the run even when exceptions
// could still interrupt it.
constexpr const char* kEndSymbols[] = {"_exit", "sim_exit", "DefaultISR"};

bool inFlash(uint32_t address, size_t size)
{
    return address < ElfImage::kFlashEnd && size <= ElfImage::kFlashEnd - address;
}

bool inRam(uint32_t address, size_t size)
{
    return address >= ElfImage::kRamBase && address <= ElfImage::kRamEnd && size <= ElfImage::kRamEnd - address;
}

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Puts `saved` in the place of `object`: the copy is wired to the same device, and whatever points
// at `object` now sees the saved state.
template <class T> void restoreInPlace(T& object, const T& saved)
{
    std::destroy_at(&object);
    std::construct_at(&object, saved);
}

} // namespace

const char* stopKindName(StopKind kind)
{
    switch (kind) {
    case StopKind::EndOfInput:
        return "end of input";
    case StopKind::Halt:
        return "halt";
    case StopKind::Fault:
        return "fault";
    case StopKind::Lockup:
        return "lockup";
    case StopKind::TimeLimit:
        return "time limit";
    case StopKind::Interrupted:
        return "interrupted";
    case StopKind::Step:
        return "step";
    case StopKind::Breakpoint:
        return "breakpoint";
    case StopKind::Watchpoint:
        return "watchpoint";
    }
    return "?";
}

// ---- Construction and reset ---------------------------------------------------------------------

Machine::Machine(ElfImage image)
    : image_(std::move(image)), exceptions_(device_.scb(), device_.nvic()), bus_(*this),
      core_(CoreMemory{device_.flash(), ElfImage::kRamBase, ram_, &bus_}), unit_(core_, exceptions_),
      idle_(core_, device_.timeline()), console_(device_.lpuart0()),
      debug_(core_, device_.flash(), ElfImage::kRamBase, ram_), clock_(core_, device_.timeline(), device_.clocks())
{
    for (const Segment& segment : image_.segments()) {
        if (inFlash(segment.address, segment.bytes.size())) {
            std::copy(segment.bytes.begin(), segment.bytes.end(), device_.flash().begin() + segment.address);
        }
    }
    device_.scb().setResetRequestHandler([this] {
        resetRequested_ = true;
        core_.limitRun(0);
    });
    powerOn();
    reset();
}

Machine::~Machine() = default;

void Machine::powerOn()
{
    ram_.fill(kRamFill);
    for (const Segment& segment : image_.segments()) {
        if (inRam(segment.address, segment.bytes.size())) {
            std::copy(segment.bytes.begin(), segment.bytes.end(),
                      ram_.begin() + (segment.address - ElfImage::kRamBase));
        }
    }
}

bool Machine::secured() const
{
    return (device_.flash()[kFsec] & 3u) != 2u;
}

void Machine::reset()
{
    clock_.restart();
    instructionsBefore_ += core_.instructions();
    device_.reset();
    exceptions_.reset();

    uint32_t sp = 0;
    uint32_t pc = 0;
    core_.readWord(0, sp);
    core_.readWord(4, pc);
    CpuCore::State state;
    initialSp_ = sp & ~3u;
    state.r[13] = initialSp_;
    state.r[14] = 0xFFFFFFFFu;
    state.r[15] = pc & ~1u;
    state.thumb = (pc & 1u) != 0; // without the Thumb bit the first instruction faults
    core_.setState(state);
    core_.codeChanged(0, ElfImage::kFlashEnd);
    core_.codeChanged(ElfImage::kRamBase, kRamSize);
    idle_.reset();
    fault_.reset();
    resetRequested_ = false;
}

// ---- Snapshots ----------------------------------------------------------------------------------

Machine::Snapshot::Snapshot(const Machine& m)
    : owner(&m), core(m.core_.state()), ram(m.ram_), timeline(m.device_.timeline()), sim(m.device_.sim()),
      smc(m.device_.smc()), osc(m.device_.osc()), mcg(m.device_.mcg()), porta(m.device_.porta()),
      portb(m.device_.portb()), lpuart0(m.device_.lpuart0()), systick(m.device_.systick()), scb(m.device_.scb()),
      nvic(m.device_.nvic()), exceptions(m.exceptions_), counters{m.clock_.counters(),
                                                                  m.instructionsBefore_,
                                                                  m.exceptionsTaken_,
                                                                  m.initialSp_,
                                                                  m.fault_,
                                                                  m.console_.inputEnded()}
{
}

void Machine::restore(const Snapshot& s)
{
    if (s.owner != this) {
        throw std::invalid_argument("a snapshot restores only into the machine that took it");
    }
    core_.setState(s.core);
    ram_ = s.ram;
    core_.codeChanged(ElfImage::kRamBase, kRamSize);
    restoreInPlace(device_.timeline(), s.timeline);
    restoreInPlace(device_.sim(), s.sim);
    restoreInPlace(device_.smc(), s.smc);
    restoreInPlace(device_.osc(), s.osc);
    restoreInPlace(device_.mcg(), s.mcg);
    restoreInPlace(device_.porta(), s.porta);
    restoreInPlace(device_.portb(), s.portb);
    restoreInPlace(device_.lpuart0(), s.lpuart0);
    restoreInPlace(device_.systick(), s.systick);
    restoreInPlace(device_.scb(), s.scb);
    restoreInPlace(device_.nvic(), s.nvic);
    restoreInPlace(exceptions_, s.exceptions);
    clock_.setCounters(s.counters.clock);
    instructionsBefore_ = s.counters.instructionsBefore;
    exceptionsTaken_ = s.counters.exceptionsTaken;
    initialSp_ = s.counters.initialSp;
    fault_ = s.counters.fault;
    console_.setInputEnded(s.counters.inputEnded);
    observedPrimask_ = core_.state().primask;
    idle_.reset();
    resetRequested_ = inputWait_ = stalled_ = false;
}

// ---- Settings -----------------------------------------------------------------------------------

void Machine::addObserver(CoreObserver* observer)
{
    observers_.add(observer);
    attachObservers();
}

void Machine::removeObserver(CoreObserver* observer)
{
    observers_.remove(observer);
    attachObservers();
}

void Machine::setObserver(CoreObserver* observer)
{
    observers_.clear();
    if (observer != nullptr) {
        observers_.add(observer);
    }
    attachObservers();
}

void Machine::attachObservers()
{
    if (observers_.empty()) {
        core_.setObserver(nullptr);
        device_.bus().setObserver({});
        return;
    }
    core_.setObserver(&observers_);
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

void Machine::setNoticeSink(std::function<void(const std::string&)> sink)
{
    console_.setNoticeSink(sink);
    device_.setNoticeSink(std::move(sink));
}

void Machine::requestStop()
{
    clock_.requestStop();
    console_.interrupt();
}

// ---- Run loop -----------------------------------------------------------------------------------

Stop Machine::run()
{
    return runLoop(false);
}

Stop Machine::step()
{
    return runLoop(true);
}

Stop Machine::runLoop(bool single)
{
    if (core_.hasBreakpoint(core_.pc())) {
        core_.skipBreakpointOnce(); // resuming from a breakpoint executes its instruction
    }
    idle_.setSkipping(!core_.debugStopsSet());
    for (;;) {
        if (auto stop = checkLimits()) {
            return *stop;
        }
        clock_.sync();
        if (auto stop = takePendingException()) {
            return *stop;
        }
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

std::optional<Stop> Machine::checkLimits()
{
    const uint32_t pc = core_.pc();
    switch (clock_.reached()) {
    case RunClock::Limit::None:
        return std::nullopt;
    case RunClock::Limit::Interrupted:
        return Stop{StopKind::Interrupted, "interrupted at " + where(pc), pc};
    case RunClock::Limit::Cycles:
        return Stop{StopKind::TimeLimit,
                    "time limit: " + std::to_string(clock_.cycleLimit()) + " cycles reached at " + where(pc), pc};
    case RunClock::Limit::HostTime:
        return Stop{StopKind::TimeLimit, "time limit: host time out at " + where(pc), pc};
    }
    return std::nullopt;
}

std::optional<Stop> Machine::settle(CoreEvent event)
{
    const uint32_t pc = core_.pc();
    if (resetRequested_) {
        reset();
        return std::nullopt;
    }
    if (inputWait_) {
        inputWait_ = false;
        if (auto stop = waitForInput()) {
            return stop;
        }
    }
    if (stalled_) {
        stalled_ = false;
        return halt("the firmware polls " + hex(stallAddress_) + " at " + where(stallPc_) +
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

std::optional<Stop> Machine::bkpt()
{
    const uint32_t pc = core_.pc();
    if (bkptHandler_ != nullptr && bkptHandler_->handleBkpt(core_.immediate(), *this)) {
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
std::optional<Stop> Machine::idle()
{
    if (preempting()) {
        return std::nullopt;
    }
    const uint64_t until = clock_.sliceEnd();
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

bool Machine::atEnd(uint32_t pc) const
{
    return std::any_of(std::begin(kEndSymbols), std::end(kEndSymbols), [&](const char* name) {
        const Symbol* symbol = image_.find(name);
        return symbol != nullptr && pc >= symbol->address && pc - symbol->address < std::max(symbol->size, 2u);
    });
}

// Whether an exception could ever preempt the core from here on, without the core doing anything
// but registers and flash: a source that is enabled with a priority above the current one.
bool Machine::canBeInterrupted(bool primask) const
{
    const int current = exceptions_.executionPriority(primask);
    const uint32_t tick = device_.systick().value("CTRL");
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

std::optional<Stop> Machine::sleep()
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

std::optional<Stop> Machine::waitForInput()
{
    if (console_.waitForInput(clock_.deadline()) == ConsoleBridge::Wait::Resume) {
        return std::nullopt;
    }
    drainTransmitter();
    const uint32_t pc = core_.pc();
    return Stop{StopKind::EndOfInput, "end of input: the firmware waits for more at " + where(pc), pc};
}

Stop Machine::halt(const std::string& what)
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
void Machine::drainTransmitter()
{
    model::Timeline& timeline = device_.timeline();
    const uint64_t limit = core_.cycles() + kMaxDrain;
    while (!device_.lpuart0().transmitIdle() && timeline.nextEventTime() <= limit) {
        clock_.pass(timeline.nextEventTime());
    }
    clock_.account();
}

// ---- Faults and exceptions ----------------------------------------------------------------------

// The exception that preempts now, if any; the core learns whether one is pending at all (held
// back by PRIMASK, so that clearing it ends the run).
std::optional<uint32_t> Machine::preempting()
{
    const auto number = exceptions_.mostUrgentPending();
    core_.setExceptionPending(number.has_value());
    if (!number || exceptions_.priority(*number) >= exceptions_.executionPriority(core_.state().primask)) {
        return std::nullopt;
    }
    return number;
}

std::optional<Stop> Machine::takePendingException()
{
    while (const auto number = preempting()) {
        if (auto stop = enter(*number, core_.pc())) {
            return stop;
        }
    }
    return std::nullopt;
}

// Stacking takes the entry's cycles; an exception of a higher priority that becomes pending in
// that time is the one taken (late arrival), on the same frame.
std::optional<Stop> Machine::enter(uint32_t number, uint32_t returnAddress)
{
    if (const auto error = unit_.stack(returnAddress)) {
        return raiseFault(*error, returnAddress);
    }
    idle_.forget();
    core_.addCycles(kExceptionEntryCycles);
    clock_.sync();
    number = exceptions_.preempting(core_.state().primask).value_or(number);
    if (const auto error = unit_.enter(number, device_.scb().vectorTable())) {
        return raiseFault(*error, returnAddress);
    }
    ++exceptionsTaken_;
    observePrimask();
    observers_.exceptionEntered(number, returnAddress);
    return std::nullopt;
}

// An exception return with something pending that preempts what it returns to goes straight to
// that handler on the same frame (tail-chaining); otherwise the frame is unstacked.
std::optional<Stop> Machine::exceptionReturn()
{
    const uint32_t from = unit_.current();
    const uint32_t returning = core_.pc();
    const uint32_t excReturn = core_.excReturn();
    if (const auto error = unit_.deactivate(excReturn)) {
        return raiseFault(*error, returning);
    }
    idle_.forget();
    const bool process = excReturn == ExceptionUnit::kReturnToThreadPsp;
    uint32_t resume = 0;
    core_.readWord(core_.reg(process ? CoreRegister::Psp : CoreRegister::Msp) + 24, resume);
    if (const auto next = exceptions_.preempting(core_.state().primask)) {
        core_.addCycles(kTailChainCycles);
        clock_.sync();
        const uint32_t number = exceptions_.preempting(core_.state().primask).value_or(*next);
        core_.setReg(CoreRegister::Lr, excReturn);
        if (const auto error = unit_.enter(number, device_.scb().vectorTable())) {
            return raiseFault(*error, returning);
        }
        ++exceptionsTaken_;
        observers_.exceptionReturned(from, resume);
        observers_.exceptionEntered(number, resume);
        return std::nullopt;
    }
    if (const auto error = unit_.unstack(excReturn)) {
        return raiseFault(*error, returning);
    }
    core_.addCycles(kExceptionReturnCycles);
    observePrimask();
    observers_.exceptionReturned(from, core_.pc());
    observers_.branchTaken(returning, core_.pc(), BranchKind::ExceptionReturn);
    return std::nullopt;
}

// A fault becomes HardFault, or lockup when the core is in HardFault or NMI already or cannot
// enter HardFault.
std::optional<Stop> Machine::raiseFault(const std::string& cause, uint32_t pc)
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
    observers_.exceptionEntered(model::exception::kHardFault, pc);
    return std::nullopt;
}

// ---- Time ---------------------------------------------------------------------------------------

void Machine::observePrimask()
{
    const bool masked = core_.state().primask;
    if (!observers_.empty() && masked != observedPrimask_) {
        observedPrimask_ = masked;
        observers_.primaskChanged(masked);
    }
}

// ---- Peripheral accesses ------------------------------------------------------------------------

// At the access's own cycle: the events due before it happen first, and one due sooner than the
// run's end after it (or any that made an exception pending) ends the run there.
// The system control space answers privileged accesses only.
bool Machine::PeripheralBus::refused(uint32_t address, bool write, std::string& cause) const
{
    const CpuCore::State& s = machine_.core_.state();
    if (address < kSystemBase || s.ipsr != 0 || (s.control & 1u) == 0) {
        return false;
    }
    cause = std::string(write ? "write to " : "read of ") + hex(address) + ": unprivileged access to the system region";
    return true;
}

bool Machine::PeripheralBus::read(uint32_t address, unsigned bytes, uint32_t pc, uint32_t& value, std::string& cause)
{
    Machine& m = machine_;
    if (refused(address, false, cause)) {
        return false;
    }
    model::Timeline& timeline = m.device_.timeline();
    const bool due = timeline.nextEventTime() <= m.core_.cycles();
    m.clock_.sync();
    const model::Bus::Result result = m.device_.bus().read(address, bytes * 8, pc);
    if (result.fault) {
        cause = m.faultCause(*result.fault);
        return false;
    }
    value = result.value;
    const IdleDetector::Poll poll = m.idle_.noteRead(pc, address, value);
    if (poll != IdleDetector::Poll::Running && m.console_.awaitingInput(address)) {
        m.inputWait_ = true;
        m.core_.limitRun(0);
    } else if (poll == IdleDetector::Poll::Stall) {
        m.stalled_ = true;
        m.stallPc_ = pc;
        m.stallAddress_ = address;
        m.core_.limitRun(0);
    }
    m.core_.limitRun(due ? 0 : timeline.nextEventTime());
    return true;
}

bool Machine::PeripheralBus::write(uint32_t address, unsigned bytes, uint32_t value, uint32_t pc, std::string& cause)
{
    Machine& m = machine_;
    if (refused(address, true, cause)) {
        return false;
    }
    m.clock_.sync();
    m.clock_.account(); // the write may change the core clock
    m.idle_.forget();
    const uint32_t requests = m.device_.nvic().pending();
    const model::Bus::Result result = m.device_.bus().write(address, bytes * 8, value, pc);
    if (result.fault) {
        cause = m.faultCause(*result.fault);
        return false;
    }
    // Priorities, pending bits or the vector table (the system region), or a peripheral's interrupt
    // request may have changed: what is pending is looked at again after this instruction.
    const bool changed = address >= kSystemBase || m.device_.nvic().pending() != requests;
    m.core_.limitRun(changed ? 0 : m.device_.timeline().nextEventTime());
    return true;
}

// A strict guest error is the HardFault's cause in its own words.
std::string Machine::faultCause(const model::BusFault& fault) const
{
    const std::string access = (fault.write ? "write to " : "read of ") + hex(fault.address) + ": ";
    if (fault.kind == model::FaultKind::GuestError) {
        return access + "guest error: " + device_.bus().lastGuestError().text();
    }
    return access + model::faultName(fault.kind);
}

// ---- Figures ----------------------------------------------------------------------------------

MachineStats Machine::stats() const
{
    MachineStats s;
    s.cycles = cycles();
    s.instructions = instructionsBefore_ + core_.instructions();
    s.seconds = clock_.seconds();
    s.exceptions = exceptionsTaken_;
    s.initialSp = initialSp_;
    // Free RAM still holds the power-on fill where the stack never reached.
    const uint32_t bottom = image_.ramInUseEnd();
    if (bottom < initialSp_ && inRam(bottom, initialSp_ - bottom)) {
        for (uint32_t at = bottom; at < initialSp_; ++at) {
            if (ram_[at - ElfImage::kRamBase] != kRamFill) {
                s.stackLowWater = at;
                break;
            }
        }
    }
    const model::Lpuart& uart = device_.lpuart0();
    s.uartBytesIn = uart.bytesReceived();
    s.uartBytesOut = uart.bytesTransmitted();
    s.uartOverruns = uart.overruns();
    return s;
}

} // namespace mulcon::sim
