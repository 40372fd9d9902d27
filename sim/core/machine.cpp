#include "machine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "thumb.h"

namespace mulcon::sim {
namespace {

constexpr uint32_t kThumb = 1u << 24;
constexpr uint32_t kExceptionExit = 8; // the engine's exception-return event
constexpr uint32_t kSoftwareInterrupt = 2;
constexpr uint32_t kBreakpointInstruction = 7;
constexpr uint32_t kDataAbort = 4;
constexpr uint32_t kNoCoprocessor = 17;
constexpr uint32_t kInvalidState = 18;
constexpr uint64_t kMaxSlice = uint64_t{1} << 20;
constexpr uint64_t kMaxLoop = 16;                 // instructions of a loop the halt check looks for
constexpr uint64_t kMaxDrain = uint64_t{1} << 22; // cycles a halt waits for the transmitter
constexpr uint32_t kPeripheralBase = 0x40000000u;
constexpr uint32_t kDecoratedBase = 0x44000000u;
constexpr uint32_t kPrivateBase = 0xE000E000u;
constexpr uint32_t kRdrfBit = 21; // LPUART STAT

constexpr std::array<int, 21> kEngineRegisters = {
    UC_ARM_REG_R0,  UC_ARM_REG_R1,      UC_ARM_REG_R2,     UC_ARM_REG_R3, UC_ARM_REG_R4,   UC_ARM_REG_R5,
    UC_ARM_REG_R6,  UC_ARM_REG_R7,      UC_ARM_REG_R8,     UC_ARM_REG_R9, UC_ARM_REG_R10,  UC_ARM_REG_R11,
    UC_ARM_REG_R12, UC_ARM_REG_SP,      UC_ARM_REG_LR,     UC_ARM_REG_PC, UC_ARM_REG_XPSR, UC_ARM_REG_MSP,
    UC_ARM_REG_PSP, UC_ARM_REG_PRIMASK, UC_ARM_REG_CONTROL};

// The registers a loop iteration could change: R0-R12, SP, LR and xPSR (PC is compared apart); a
// probe of a loop that never ends compares PC and PRIMASK too.
constexpr std::array<int, 16> kLoopRegisters = {UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,
                                                UC_ARM_REG_R4,  UC_ARM_REG_R5, UC_ARM_REG_R6,  UC_ARM_REG_R7,
                                                UC_ARM_REG_R8,  UC_ARM_REG_R9, UC_ARM_REG_R10, UC_ARM_REG_R11,
                                                UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR,  UC_ARM_REG_XPSR};
constexpr std::array<int, 18> kProbeRegisters = {
    UC_ARM_REG_R0,  UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3,   UC_ARM_REG_R4,  UC_ARM_REG_R5,
    UC_ARM_REG_R6,  UC_ARM_REG_R7, UC_ARM_REG_R8, UC_ARM_REG_R9,   UC_ARM_REG_R10, UC_ARM_REG_R11,
    UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_XPSR, UC_ARM_REG_PC,  UC_ARM_REG_PRIMASK};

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
    : image_(std::move(image)), exceptions_(device_.scb(), device_.nvic()),
      unit_(cpu_, exceptions_), ioRegions_{IoRegion{this, kPeripheralBase}, IoRegion{this, kDecoratedBase},
                                           IoRegion{this, kPrivateBase}}
{
    for (const Segment& segment : image_.segments()) {
        if (inFlash(segment.address, segment.bytes.size())) {
            std::copy(segment.bytes.begin(), segment.bytes.end(), device_.flash().begin() + segment.address);
        }
    }
    mapMemory();
    wireDevice();
    powerOn();
    reset();
}

Machine::~Machine() = default;

void Machine::mapMemory()
{
    cpu_.mapMemory(ElfImage::kFlashBase, ElfImage::kFlashEnd, UC_PROT_READ | UC_PROT_EXEC, device_.flash().data());
    cpu_.mapMemory(kRamWindowBase, kRamWindowSize, UC_PROT_ALL, ram_.data());
    cpu_.mapIo(kPeripheralBase, 0x80000u, onIoRead, onIoWrite, &ioRegions_[0]);
    cpu_.mapIo(kDecoratedBase, 0x1C000000u, onIoRead, onIoWrite, &ioRegions_[1]);
    cpu_.mapIo(kPrivateBase, 0x1000u, onIoRead, onIoWrite, &ioRegions_[2]);

    cpu_.addHook(UC_HOOK_CODE, reinterpret_cast<void*>(onCode), this, 1, 0);
    cpu_.addHook(UC_HOOK_INTR, reinterpret_cast<void*>(onInterrupt), this, 1, 0);
    cpu_.addHook(UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(onInvalidAccess), this, 1, 0);
    // The pages the engine maps around the SRAM hold 512 bytes below it and 512 above it that the
    // chip does not have.
    const uint32_t below = ElfImage::kRamBase - 1;
    const uint32_t aboveEnd = kRamWindowBase + kRamWindowSize - 1;
    for (const auto& [first, last] : {std::pair{kRamWindowBase, below}, std::pair{ElfImage::kRamEnd, aboveEnd}}) {
        cpu_.addHook(UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(onOutsideRam), this, first, last);
        cpu_.addHook(UC_HOOK_CODE, reinterpret_cast<void*>(onFetchOutsideRam), this, first, last);
    }
}

void Machine::wireDevice()
{
    model::Lpuart& uart = device_.lpuart0();
    uart.setTransmitSink([this](uint8_t byte) {
        checkLineRate();
        if (port_ != nullptr) {
            port_->write(byte);
        }
    });
    uart.setLineIdleHandler([this] { pullInput(port_ != nullptr && !port_->interactive()); });
    device_.scb().setResetRequestHandler([this] { requestCause(Cause::ResetRequest); });
}

void Machine::powerOn()
{
    ram_.fill(kRamFill);
    for (const Segment& segment : image_.segments()) {
        if (inRam(segment.address, segment.bytes.size())) {
            std::copy(segment.bytes.begin(), segment.bytes.end(), ram_.begin() + (segment.address - kRamWindowBase));
        }
    }
}

bool Machine::secured() const
{
    constexpr uint32_t kFsec = 0x40C;
    return (device_.flash()[kFsec] & 3u) != 2u;
}

void Machine::reset()
{
    accountClock();
    cyclesBefore_ += cycle_;
    cycle_ = 0;
    clockAccounted_ = 0;
    device_.reset();
    exceptions_.reset();

    uint32_t sp = 0;
    uint32_t pc = 0;
    std::copy_n(device_.flash().begin(), 4, reinterpret_cast<uint8_t*>(&sp));
    std::copy_n(device_.flash().begin() + 4, 4, reinterpret_cast<uint8_t*>(&pc));
    cpu_.setXpsr(kThumb);
    cpu_.setReg(UC_ARM_REG_CONTROL, 0);
    cpu_.setReg(UC_ARM_REG_PRIMASK, 0);
    for (size_t i = 0; i < 13; ++i) {
        cpu_.setReg(kEngineRegisters[i], 0);
    }
    initialSp_ = sp & ~3u;
    cpu_.setReg(UC_ARM_REG_MSP, initialSp_);
    cpu_.setReg(UC_ARM_REG_PSP, 0);
    cpu_.setReg(UC_ARM_REG_LR, 0xFFFFFFFFu);
    cpu_.setReg(UC_ARM_REG_PC, pc | 1u);
    resetFault_.reset();
    if ((pc & 1u) == 0) {
        resetFault_ = "the reset vector " + hex(pc) + " lacks the Thumb bit";
    }
    history_.fill(0);
    historyPos_ = 0;
    poll_ = PollState{};
    candidate_.reset();
    fault_.reset();
    lastSleep_ = 0;
}

// ---- Settings -----------------------------------------------------------------------------------

void Machine::setSerialPort(SerialPort* port)
{
    port_ = port;
    inputEnded_ = false;
}

void Machine::setTimeLimit(std::chrono::milliseconds limit)
{
    deadline_.reset();
    if (limit.count() > 0) {
        deadline_ = std::chrono::steady_clock::now() + limit;
    }
}

void Machine::setObserver(CoreObserver* observer)
{
    observer_ = observer;
    if (observer == nullptr) {
        device_.bus().setObserver({});
        return;
    }
    observedPrimask_ = (cpu_.reg(UC_ARM_REG_PRIMASK) & 1u) != 0;
    device_.bus().setObserver([this](const model::Access& access, const std::string& fields) {
        observePrimask();
        observer_->busAccess(access, fields, currentPc());
    });
}

void Machine::requestStop()
{
    stopRequested_.store(true);
    stopAt_.store(0, std::memory_order_relaxed);
    if (port_ != nullptr) {
        port_->interrupt();
    }
}

void Machine::notice(const std::string& text)
{
    if (noticeSink_) {
        noticeSink_(text);
    }
}

// The line rate the firmware set against the terminal's, once per rate found.
void Machine::checkLineRate()
{
    const double baud = device_.lpuart0().effectiveBaud();
    if (terminalBaud_ == 0 || baud == checkedBaud_) {
        return;
    }
    checkedBaud_ = baud;
    const double off = (baud - terminalBaud_) / terminalBaud_;
    if (std::fabs(off) > 0.03) {
        char text[160];
        std::snprintf(text, sizeof text, "LPUART0 runs at %.1f baud, %+.1f %% off the terminal's %u baud", baud,
                      off * 100.0, terminalBaud_);
        notice(text);
    }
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
    const uint32_t startPc = readRegister(CoreRegister::Pc);
    if (breakpoints_.count(startPc) != 0) {
        skipBreakpoint_ = startPc; // resuming from a breakpoint executes its instruction
    }
    for (;;) {
        if (auto stop = checkLimits()) {
            return *stop;
        }
        syncTime();
        if (resetFault_) {
            const std::string cause = *resetFault_;
            resetFault_.reset();
            if (auto stop = raiseFault(cause, readRegister(CoreRegister::Pc))) {
                return *stop;
            }
        }
        if (auto stop = takePendingException()) {
            return *stop;
        }
        model::Lpuart& uart = device_.lpuart0();
        if (uart.inputTiming() == model::InputTiming::LineRate && port_ != nullptr && port_->interactive() &&
            uart.receiveIdle() && uart.pendingInput() == 0) {
            pullInput(false);
        }
        std::optional<Probe> probe;
        if (!single) {
            probe = startProbe();
        }
        uint64_t end = single ? cycle_ + 1 : sliceEnd();
        if (probe) {
            end = std::min(end, probe->until);
        }
        const uc_err err = execute(end);
        const bool clean = err == UC_ERR_OK && cause_ == Cause::None && cycle_ == end;
        if (auto stop = settle(err)) {
            return *stop;
        }
        if (probe && clean && cycle_ == probe->until) {
            if (probeRegisters() == probe->registers) {
                return halt("the core loops forever at " + where(probe->pc));
            }
            candidate_.reset();
        } else if (!probe && clean && !single) {
            findLoopCandidate();
        }
        if (single) {
            return Stop{StopKind::Step, "step", readRegister(CoreRegister::Pc)};
        }
    }
}

std::optional<Stop> Machine::checkLimits()
{
    const uint32_t pc = readRegister(CoreRegister::Pc);
    if (stopRequested_.exchange(false)) {
        return Stop{StopKind::Interrupted, "interrupted at " + where(pc), pc};
    }
    if (cycleLimit_ != 0 && cycles() >= cycleLimit_) {
        return Stop{StopKind::TimeLimit,
                    "time limit: " + std::to_string(cycleLimit_) + " cycles reached at " + where(pc), pc};
    }
    if (deadline_ && std::chrono::steady_clock::now() >= *deadline_) {
        return Stop{StopKind::TimeLimit, "time limit: host time out at " + where(pc), pc};
    }
    return std::nullopt;
}

uint64_t Machine::sliceEnd() const
{
    uint64_t end = std::min(cycle_ + kMaxSlice, device_.timeline().nextEventTime());
    if (cycleLimit_ != 0) {
        end = std::min(end, cycleLimit_ - cyclesBefore_);
    }
    // An exception held back by PRIMASK alone is taken as soon as PRIMASK clears, which only the
    // core itself can do: go one instruction at a time.
    const bool primask = (cpu_.reg(UC_ARM_REG_PRIMASK) & 1u) != 0;
    if (primask && exceptions_.preempting(false) && !exceptions_.preempting(true)) {
        end = std::min(end, cycle_ + 1);
    }
    return end;
}

uc_err Machine::execute(uint64_t until)
{
    cause_ = Cause::None;
    pendingFault_.reset();
    invalidAccess_.reset();
    stopAt_.store(until, std::memory_order_relaxed);
    const uc_err err = cpu_.start(cpu_.reg(UC_ARM_REG_PC));
    syncTime();
    accountClock();
    observePrimask();
    return err;
}

std::optional<Stop> Machine::settle(uc_err err)
{
    const uint32_t pc = readRegister(CoreRegister::Pc);
    if (err != UC_ERR_OK) {
        return raiseFault(engineFault(err), pc);
    }
    switch (cause_) {
    case Cause::Fault:
        return raiseFault(pendingFault_->cause, pendingFault_->pc);
    case Cause::Svc: {
        // SVC is taken at once; a priority that blocks it turns it into a HardFault.
        const bool primask = (cpu_.reg(UC_ARM_REG_PRIMASK) & 1u) != 0;
        if (exceptions_.priority(model::exception::kSvCall) >= exceptions_.executionPriority(primask)) {
            return raiseFault("SVC at a priority that blocks SVCall", pc - 2);
        }
        exceptions_.setPending(model::exception::kSvCall);
        return std::nullopt;
    }
    case Cause::Breakpoint:
        return Stop{StopKind::Breakpoint, "breakpoint at " + where(pc), pc};
    case Cause::Watchpoint:
        return Stop{StopKind::Watchpoint, "watchpoint on " + hex(watchAddress_) + " at " + where(pc), pc,
                    watchAddress_};
    case Cause::InputWait:
        return waitForInput();
    case Cause::Stall:
        return halt("the firmware polls " + hex(poll_.address) + " at " + where(poll_.pc) +
                    " and nothing can change what it reads");
    case Cause::ResetRequest:
        reset();
        return std::nullopt;
    case Cause::None:
    case Cause::Reevaluate:
        break;
    }
    if (historyPos_ != lastSleep_ && historyPos_ > 0) {
        const uint16_t last = halfwordAt(currentPc());
        if (last == thumb::kWfi || last == thumb::kWfe) {
            lastSleep_ = historyPos_;
            return sleep();
        }
    }
    if (pc == UnicornCore::kNoEnd) {
        return raiseFault("instruction fetch from " + hex(pc), pc);
    }
    return std::nullopt;
}

std::optional<Stop> Machine::sleep()
{
    model::Timeline& timeline = device_.timeline();
    // WFI wakes for an exception that would preempt were PRIMASK clear.
    while (!exceptions_.preempting(false)) {
        const uint64_t next = timeline.nextEventTime();
        if (next == UINT64_MAX) {
            return halt("WFI at " + where(currentPc()) + " and nothing can wake the core");
        }
        uint64_t until = next;
        if (cycleLimit_ != 0) {
            until = std::min(until, cycleLimit_ - cyclesBefore_);
        }
        sleptCycles_ += until - cycle_;
        cycle_ = until;
        syncTime();
        accountClock();
        if (until != next || stopRequested_.load() || (deadline_ && std::chrono::steady_clock::now() >= *deadline_)) {
            return checkLimits();
        }
    }
    return std::nullopt;
}

// ---- Input --------------------------------------------------------------------------------------

std::optional<Stop> Machine::waitForInput()
{
    model::Lpuart& uart = device_.lpuart0();
    if (!uart.receiveIdle() || uart.pendingInput() > 0) {
        return std::nullopt; // a character is already on its way
    }
    const uint32_t pc = readRegister(CoreRegister::Pc);
    if (port_ == nullptr || inputEnded_) {
        return endOfInput(pc);
    }
    port_->flush();
    if (port_->interactive() && !uart.transmitIdle()) {
        // Time stands still while the core waits for a person, so the characters still on the line
        // leave first: the poll runs on until the transmitter is idle.
        const ReadResult got = port_->read(0);
        if (got.status == ReadStatus::Byte) {
            uart.queueInput(&got.byte, 1);
        } else if (got.status == ReadStatus::End) {
            inputEnded_ = true;
        }
        return std::nullopt;
    }
    int timeout = -1;
    if (deadline_) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
        timeout = static_cast<int>(std::max<int64_t>(0, left.count()));
    }
    const ReadResult got = port_->read(timeout);
    if (got.status == ReadStatus::Byte) {
        checkLineRate();
        uart.queueInput(&got.byte, 1);
    } else if (got.status == ReadStatus::End) {
        inputEnded_ = true;
        return endOfInput(pc);
    }
    return std::nullopt; // interrupted or timed out: the limits say what follows
}

Stop Machine::endOfInput(uint32_t pc)
{
    drainTransmitter();
    return Stop{StopKind::EndOfInput, "end of input: the firmware waits for more at " + where(pc), pc};
}

void Machine::pullInput(bool mayWait)
{
    if (port_ == nullptr || inputEnded_) {
        return;
    }
    const ReadResult got = port_->read(mayWait ? -1 : 0);
    if (got.status == ReadStatus::Byte) {
        checkLineRate();
        device_.lpuart0().queueInput(&got.byte, 1);
    } else if (got.status == ReadStatus::End) {
        inputEnded_ = true;
    }
}

// ---- Halts --------------------------------------------------------------------------------------

// A loop just ran through the end of a slice: if its last few instructions come back to the PC and
// touch nothing but registers and constants in flash, it is a candidate for a loop that never ends.
void Machine::findLoopCandidate()
{
    candidate_.reset();
    const uint32_t pc = readRegister(CoreRegister::Pc);
    for (uint64_t length = 1; length <= kMaxLoop && length <= historyPos_; ++length) {
        if (recentPc(length) == pc) {
            if (loopChangesNothing(length, false)) {
                candidate_ = LoopCandidate{pc, length, unit_.current()};
            }
            return;
        }
    }
}

// When the core is at the candidate loop's start (again, after any handler that interrupted it),
// one more round of it is run and the registers compared: the same state means it never ends.
std::optional<Machine::Probe> Machine::startProbe()
{
    if (!candidate_ || readRegister(CoreRegister::Pc) != candidate_->pc || unit_.current() != candidate_->exception) {
        return std::nullopt;
    }
    return Probe{candidate_->pc, cycle_ + candidate_->length, probeRegisters()};
}

std::array<uint32_t, 18> Machine::probeRegisters() const
{
    return cpu_.regs(kProbeRegisters);
}

Stop Machine::halt(const std::string& what)
{
    drainTransmitter();
    const uint32_t pc = readRegister(CoreRegister::Pc);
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
    const uint64_t limit = cycle_ + kMaxDrain;
    while (!device_.lpuart0().transmitIdle() && timeline.nextEventTime() <= limit) {
        sleptCycles_ += timeline.nextEventTime() - cycle_;
        cycle_ = timeline.nextEventTime();
        syncTime();
    }
    accountClock();
}

// ---- Faults and exceptions ----------------------------------------------------------------------

std::optional<Stop> Machine::takePendingException()
{
    for (;;) {
        const bool primask = (cpu_.reg(UC_ARM_REG_PRIMASK) & 1u) != 0;
        const auto number = exceptions_.preempting(primask);
        if (!number) {
            return std::nullopt;
        }
        if (auto stop = enter(*number, readRegister(CoreRegister::Pc))) {
            return stop;
        }
    }
}

std::optional<Stop> Machine::enter(uint32_t number, uint32_t returnAddress)
{
    const auto error = unit_.enter(number, returnAddress, device_.scb().vectorTable());
    if (error) {
        return raiseFault(*error, returnAddress);
    }
    ++exceptionsTaken_;
    if (observer_ != nullptr) {
        observePrimask();
        observer_->exceptionEntered(number, returnAddress);
    }
    return std::nullopt;
}

// A fault becomes HardFault, or lockup when the core is in HardFault or NMI already or cannot
// enter HardFault.
std::optional<Stop> Machine::raiseFault(const std::string& cause, uint32_t pc)
{
    fault_ = FaultRecord{cause, pc};
    if (observer_ != nullptr) {
        observer_->faultRaised(*fault_);
    }
    const uint32_t active = unit_.current();
    const auto lockup = [&](const std::string& why) {
        drainTransmitter();
        return Stop{StopKind::Lockup, "lockup: " + why + " at " + where(pc) + " in " + model::exceptionName(active),
                    pc};
    };
    if (exceptions_.executionPriority(false) < 0) {
        return lockup(cause);
    }
    const auto error = unit_.enter(model::exception::kHardFault, pc, device_.scb().vectorTable());
    if (error) {
        return lockup(cause + ", then " + *error);
    }
    ++exceptionsTaken_;
    if (observer_ != nullptr) {
        observer_->exceptionEntered(model::exception::kHardFault, pc);
    }
    return std::nullopt;
}

std::string Machine::engineFault(uc_err err) const
{
    if (err == UC_ERR_INSN_INVALID) {
        const uint32_t pc = readRegister(CoreRegister::Pc);
        const uint16_t first = halfwordAt(pc);
        char text[64];
        if (thumb::isWide(first)) {
            std::snprintf(text, sizeof text, "invalid instruction 0x%04X 0x%04X", first, halfwordAt(pc + 2));
        } else {
            std::snprintf(text, sizeof text, "invalid instruction 0x%04X", first);
        }
        return text;
    }
    if (invalidAccess_) {
        const std::string at = hex(invalidAccess_->address);
        switch (invalidAccess_->type) {
        case UC_MEM_READ_UNMAPPED:
            return "read of unmapped address " + at;
        case UC_MEM_WRITE_UNMAPPED:
            return "write to unmapped address " + at;
        case UC_MEM_FETCH_UNMAPPED:
            return "instruction fetch from unmapped address " + at;
        case UC_MEM_WRITE_PROT:
            return "write to flash at " + at;
        case UC_MEM_FETCH_PROT:
            return "instruction fetch from " + at + ", which holds no code";
        default:
            return "access to " + at + " refused";
        }
    }
    return uc_strerror(err);
}

void Machine::exceptionReturn()
{
    // Observers see the return at its own cycle, not at the last bus access's.
    syncTime();
    const uint32_t excReturn = cpu_.reg(UC_ARM_REG_PC) | 1u;
    const uint32_t from = unit_.current();
    if (const auto error = unit_.leave(excReturn)) {
        pendingFault_ = FaultRecord{*error, currentPc()};
        requestCause(Cause::Fault);
        cpu_.stop();
        return;
    }
    if (observer_ != nullptr) {
        observePrimask();
        observer_->exceptionReturned(from, cpu_.reg(UC_ARM_REG_PC));
    }
    requestCause(Cause::Reevaluate); // what was held back may be taken now
}

// ---- Time ---------------------------------------------------------------------------------------

void Machine::syncTime()
{
    model::Timeline& timeline = device_.timeline();
    const bool due = timeline.nextEventTime() <= cycle_;
    timeline.advanceTo(cycle_);
    if (due) {
        stopAt_.store(0, std::memory_order_relaxed); // an event may have made an exception pending
    }
}

void Machine::accountClock()
{
    const uint32_t clock = device_.clocks().coreClock();
    if (clock != 0) {
        seconds_ += static_cast<double>(cycle_ - clockAccounted_) / clock;
    }
    clockAccounted_ = cycle_;
}

void Machine::limitToNextEvent()
{
    const uint64_t next = device_.timeline().nextEventTime();
    if (next < stopAt_.load(std::memory_order_relaxed)) {
        stopAt_.store(next, std::memory_order_relaxed);
    }
}

void Machine::observePrimask()
{
    const bool masked = (cpu_.reg(UC_ARM_REG_PRIMASK) & 1u) != 0;
    if (observer_ != nullptr && masked != observedPrimask_) {
        observedPrimask_ = masked;
        observer_->primaskChanged(masked);
    }
}

void Machine::requestCause(Cause cause)
{
    if (cause_ == Cause::None || cause_ == Cause::Reevaluate) {
        cause_ = cause;
    }
    stopAt_.store(0, std::memory_order_relaxed);
}

// ---- Peripheral accesses ------------------------------------------------------------------------

uint32_t Machine::ioRead(uint32_t address, uint32_t width)
{
    syncTime();
    const model::Bus::Result result = device_.bus().read(address, width);
    if (result.fault) {
        busFault(*result.fault);
        return 0;
    }
    notePoll(address, result.value);
    limitToNextEvent();
    return result.value;
}

void Machine::ioWrite(uint32_t address, uint32_t width, uint32_t value)
{
    syncTime();
    accountClock(); // the write may change the core clock
    poll_.valid = false;
    const model::Bus::Result result = device_.bus().write(address, width, value);
    if (result.fault) {
        busFault(*result.fault);
        return;
    }
    if (address >= kPrivateBase) {
        requestCause(Cause::Reevaluate); // priorities, pending bits or the vector table may have changed
    }
    limitToNextEvent();
}

void Machine::busFault(const model::BusFault& fault)
{
    pendingFault_ = FaultRecord{std::string(fault.write ? "write to " : "read of ") + hex(fault.address) + ": " +
                                    model::faultName(fault.kind),
                                currentPc()};
    requestCause(Cause::Fault);
}

// A read that repeats the previous peripheral access (same instruction, address and value), in a
// loop whose registers come back the same and that stores nothing, cannot end before an event
// changes the device: whole rounds of it are skipped up to the next event, or, without any event to
// come, the run ends.
void Machine::notePoll(uint32_t address, uint32_t value)
{
    const uint32_t pc = currentPc();
    if (!poll_.valid || poll_.pc != pc || poll_.address != address || poll_.value != value) {
        poll_ = PollState{true, pc, address, value, cycle_};
        return;
    }
    // A wait for input: the same look at an empty receiver again, for RDRF alone or at a time the
    // transmitter cannot be what the firmware waits for.
    const model::Lpuart& uart = device_.lpuart0();
    const auto field = model::decodeBme(address);
    const bool rdrfOnly = field && field->bit == kRdrfBit && field->width == 1;
    const bool awaiting = uart.foundReceiverEmpty() && (rdrfOnly || uart.transmitterSettled());
    if (awaiting) {
        requestCause(Cause::InputWait);
    }
    const uint64_t period = cycle_ - poll_.cycle;
    const bool steady = period == poll_.period;
    poll_.cycle = cycle_;
    poll_.period = period;
    if (!fastForward_ || !breakpoints_.empty() || !watchpoints_.empty() || period == 0 || period > kMaxLoop ||
        !loopChangesNothing(period, true)) {
        return;
    }
    const std::array<uint32_t, 16> registers = pollRegisters();
    const bool same = steady && poll_.haveRegisters && registers == poll_.registers;
    poll_.registers = registers;
    poll_.haveRegisters = true;
    if (!same) {
        return;
    }
    model::Timeline& timeline = device_.timeline();
    if (!timeline.hasPendingEvents()) {
        if (!awaiting) {
            requestCause(Cause::Stall);
        }
        return;
    }
    // This read stands for the last one before the slice ends: nothing changes before that.
    const uint64_t until = std::min(stopAt_.load(std::memory_order_relaxed), timeline.nextEventTime());
    if (until <= cycle_ + period) {
        return;
    }
    cycle_ += (until - 1 - cycle_) / period * period;
    poll_.cycle = cycle_;
    timeline.advanceTo(cycle_);
}

bool Machine::loopChangesNothing(uint64_t length, bool allowLoads) const
{
    for (uint64_t back = 1; back <= length; ++back) {
        const uint32_t pc = recentPc(back);
        switch (thumb::effect(halfwordAt(pc))) {
        case thumb::Effect::None:
            break;
        case thumb::Effect::LiteralLoad:
            if (!inFlash(pc, 2)) {
                return false;
            }
            break;
        case thumb::Effect::Load:
            if (!allowLoads) {
                return false;
            }
            break;
        case thumb::Effect::Store:
        case thumb::Effect::System:
            return false;
        }
    }
    return true;
}

std::array<uint32_t, 16> Machine::pollRegisters() const
{
    return cpu_.regs(kLoopRegisters);
}

uint16_t Machine::halfwordAt(uint32_t address) const
{
    uint8_t bytes[2] = {};
    if (readMemory(address, bytes) != 2) {
        return 0;
    }
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::string Machine::where(uint32_t pc) const
{
    return image_.describe(pc);
}

// ---- Breakpoints, registers and memory ----------------------------------------------------------

bool Machine::addBreakpoint(uint32_t address)
{
    address &= ~1u;
    if (!inFlash(address, 2) && !inRam(address, 2)) {
        return false;
    }
    if (breakpoints_.count(address) == 0) {
        breakpoints_[address] =
            cpu_.addHook(UC_HOOK_CODE, reinterpret_cast<void*>(onBreakpoint), this, address, address);
        cpu_.forgetCode(address, address + 2);
    }
    return true;
}

void Machine::removeBreakpoint(uint32_t address)
{
    address &= ~1u;
    const auto it = breakpoints_.find(address);
    if (it != breakpoints_.end()) {
        cpu_.removeHook(it->second);
        cpu_.forgetCode(address, address + 2);
        breakpoints_.erase(it);
    }
}

bool Machine::addWatchpoint(uint32_t address, uint32_t length, bool read, bool write)
{
    if (length == 0 || (!read && !write)) {
        return false;
    }
    removeWatchpoint(address, length);
    const int type = (read ? UC_HOOK_MEM_READ : 0) | (write ? UC_HOOK_MEM_WRITE : 0);
    watchpoints_[address] =
        Watchpoint{length, cpu_.addHook(type, reinterpret_cast<void*>(onWatch), this, address, address + length - 1)};
    return true;
}

void Machine::removeWatchpoint(uint32_t address, uint32_t length)
{
    const auto it = watchpoints_.find(address);
    if (it != watchpoints_.end() && it->second.length == length) {
        cpu_.removeHook(it->second.hook);
        watchpoints_.erase(it);
    }
}

uint32_t Machine::readRegister(CoreRegister reg) const
{
    const uint32_t value = cpu_.reg(kEngineRegisters[static_cast<size_t>(reg)]);
    return reg == CoreRegister::Primask ? value & 1u : value;
}

void Machine::writeRegister(CoreRegister reg, uint32_t value)
{
    switch (reg) {
    case CoreRegister::Xpsr:
        cpu_.setXpsr(value | kThumb);
        break;
    case CoreRegister::Pc:
        cpu_.setReg(UC_ARM_REG_PC, value | 1u);
        break;
    default:
        cpu_.setReg(kEngineRegisters[static_cast<size_t>(reg)], value);
        break;
    }
}

size_t Machine::readMemory(uint32_t address, std::span<uint8_t> out) const
{
    size_t done = 0;
    for (; done < out.size(); ++done) {
        const uint32_t at = address + static_cast<uint32_t>(done);
        if (inFlash(at, 1)) {
            out[done] = device_.flash()[at];
        } else if (inRam(at, 1) && at < ElfImage::kRamEnd) {
            out[done] = ram_[at - kRamWindowBase];
        } else {
            break;
        }
    }
    return done;
}

bool Machine::writeMemory(uint32_t address, std::span<const uint8_t> data)
{
    const bool flash = inFlash(address, data.size());
    if (!flash && !inRam(address, data.size())) {
        return false;
    }
    uint8_t* target = flash ? device_.flash().data() + address : ram_.data() + (address - kRamWindowBase);
    std::copy(data.begin(), data.end(), target);
    cpu_.forgetCode(address, address + static_cast<uint32_t>(data.size()));
    return true;
}

MachineStats Machine::stats() const
{
    MachineStats s;
    s.cycles = cycles();
    s.instructions = s.cycles - sleptCycles_;
    s.seconds = seconds_;
    const uint32_t clock = device_.clocks().coreClock();
    if (clock != 0) {
        s.seconds += static_cast<double>(cycle_ - clockAccounted_) / clock;
    }
    s.exceptions = exceptionsTaken_;
    s.initialSp = initialSp_;
    // Free RAM still holds the power-on fill where the stack never reached.
    const uint32_t bottom = image_.ramInUseEnd();
    if (bottom < initialSp_ && inRam(bottom, initialSp_ - bottom)) {
        for (uint32_t at = bottom; at < initialSp_; ++at) {
            if (ram_[at - kRamWindowBase] != kRamFill) {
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

// ---- Engine callbacks ---------------------------------------------------------------------------

void Machine::onCode(uc_engine* uc, uint64_t address, uint32_t, void* user)
{
    auto* m = static_cast<Machine*>(user);
    if (m->cycle_ >= m->stopAt_.load(std::memory_order_relaxed)) {
        m->stoppedBeforeInstruction_ = true;
        uc_emu_stop(uc);
        return;
    }
    m->stoppedBeforeInstruction_ = false;
    ++m->cycle_;
    m->history_[m->historyPos_++ % kHistory] = static_cast<uint32_t>(address);
}

// Called after onCode for the same instruction: an instruction that is not executed after all is
// taken back out of the count.
void Machine::onBreakpoint(uc_engine* uc, uint64_t address, uint32_t, void* user)
{
    auto* m = static_cast<Machine*>(user);
    if (m->stoppedBeforeInstruction_) {
        return;
    }
    if (m->skipBreakpoint_ == address) {
        m->skipBreakpoint_.reset();
        return;
    }
    m->uncountInstruction();
    m->requestCause(Cause::Breakpoint);
    uc_emu_stop(uc);
}

void Machine::onFetchOutsideRam(uc_engine* uc, uint64_t address, uint32_t, void* user)
{
    auto* m = static_cast<Machine*>(user);
    if (m->stoppedBeforeInstruction_) {
        return;
    }
    m->uncountInstruction();
    m->pendingFault_ = FaultRecord{"instruction fetch from unmapped address " + hex(static_cast<uint32_t>(address)),
                                   static_cast<uint32_t>(address)};
    m->requestCause(Cause::Fault);
    uc_emu_stop(uc);
}

void Machine::uncountInstruction()
{
    --cycle_;
    --historyPos_;
    stoppedBeforeInstruction_ = true;
}

void Machine::onInterrupt(uc_engine* uc, uint32_t number, void* user)
{
    auto* m = static_cast<Machine*>(user);
    const uint32_t pc = m->cpu_.reg(UC_ARM_REG_PC);
    std::string cause;
    switch (number) {
    case kExceptionExit:
        m->exceptionReturn();
        return;
    case kSoftwareInterrupt:
        m->requestCause(Cause::Svc);
        uc_emu_stop(uc);
        return;
    case kBreakpointInstruction:
        if (m->debuggerAttached_) {
            m->requestCause(Cause::Breakpoint);
            uc_emu_stop(uc);
            return;
        }
        cause = "BKPT instruction with no debugger attached";
        break;
    case kDataAbort:
        cause = "unaligned data access";
        break;
    case kInvalidState:
        cause = "execution in ARM state (a branch to an address with bit 0 clear)";
        break;
    case kNoCoprocessor:
        cause = "invalid instruction (coprocessor)";
        break;
    default:
        cause = "CPU exception " + std::to_string(number);
        break;
    }
    m->pendingFault_ = FaultRecord{cause, pc};
    m->requestCause(Cause::Fault);
    uc_emu_stop(uc);
}

bool Machine::onInvalidAccess(uc_engine*, uc_mem_type type, uint64_t address, int, int64_t, void* user)
{
    auto* m = static_cast<Machine*>(user);
    m->invalidAccess_ = InvalidAccess{type, static_cast<uint32_t>(address)};
    return false;
}

void Machine::onOutsideRam(uc_engine*, uc_mem_type type, uint64_t address, int, int64_t, void* user)
{
    auto* m = static_cast<Machine*>(user);
    const std::string what = type == UC_MEM_WRITE ? "write to" : "read of";
    m->pendingFault_ = FaultRecord{what + " unmapped address " + hex(static_cast<uint32_t>(address)), m->currentPc()};
    m->requestCause(Cause::Fault);
}

void Machine::onWatch(uc_engine*, uc_mem_type, uint64_t address, int, int64_t, void* user)
{
    auto* m = static_cast<Machine*>(user);
    m->watchAddress_ = static_cast<uint32_t>(address);
    m->requestCause(Cause::Watchpoint);
}

uint64_t Machine::onIoRead(uc_engine*, uint64_t offset, unsigned size, void* user)
{
    const auto* region = static_cast<IoRegion*>(user);
    return region->machine->ioRead(region->base + static_cast<uint32_t>(offset), size * 8);
}

void Machine::onIoWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value, void* user)
{
    const auto* region = static_cast<IoRegion*>(user);
    region->machine->ioWrite(region->base + static_cast<uint32_t>(offset), size * 8, static_cast<uint32_t>(value));
}

} // namespace mulcon::sim
