// The QT21H6 on the host: the device model, our ARMv6-M core on its memory map, exceptions as the
// architecture takes them, and the run loop that shares one timeline in core cycles between the
// core and the peripherals.
//
// Time: Cortex-M0+ cycles with zero wait states (the README's table): instructions, exception
// entry (15 cycles), return (15) and tail-chaining (6); WFI sleeps until the next event. A poll of a
// peripheral, or a loop of registers and flash, that nothing changes skips whole rounds up to the
// next event, which gives the same cycle counts as running them. A run ends as a halt only in a
// state nothing can leave.
// Input on LPUART0 comes from a SerialPort: on demand (a byte when the firmware keeps looking at an
// empty receiver) or at the line rate.
//
// The machine owns and wires its parts, none of which knows the machine: the core (CpuCore), the
// exception unit, the core's window on the peripherals (PeripheralBus), the run loop, the run's
// clock and limits (RunClock), the idle detector, the console bridge, debug access and the
// observer list.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "console_bridge.h"
#include "cpu_core.h"
#include "debug_access.h"
#include "device.h"
#include "elf_image.h"
#include "exception_state.h"
#include "exception_unit.h"
#include "idle_detector.h"
#include "observer_list.h"
#include "peripheral_bus.h"
#include "run_clock.h"
#include "run_loop.h"
#include "serial_port.h"
#include "stop.h"

namespace mulcon::sim {

struct MachineStats {
    uint64_t instructions = 0;
    uint64_t cycles = 0;
    double seconds = 0.0; // simulated, at the core clock of each stretch
    uint64_t exceptions = 0;
    uint32_t initialSp = 0;
    std::optional<uint32_t> stackLowWater; // lowest stack address written, when any was
    uint64_t uartBytesIn = 0;
    uint64_t uartBytesOut = 0;
    uint64_t uartOverruns = 0;
};

class Machine;

// Takes BKPT #imm before the debugger or a HardFault does (semihosting: BKPT 0xAB); true when it
// did, and the core resumes after the BKPT.
class BkptHandler {
  public:
    virtual ~BkptHandler() = default;
    virtual bool handleBkpt(uint8_t imm, Machine& machine) = 0;
};

class Machine : private RunLoop::Owner {
  public:
    // Everything a run changes, for restoring the machine to this point: the core, the RAM, the
    // device model with its timeline and events, the exception state, the last poll the idle
    // detector saw (a run restored inside a waiting loop goes on as the run that was there; one
    // taken inside the serial port's read, at an input wait, goes on exactly) and the run's counters. Not
    // the flash (only a debugger writes it) nor the settings (port, input timing, observers, limits,
    // breakpoints). A snapshot belongs to the machine that took it (its device copies are wired
    // there): only that one restores it or takes it again. Its models copy their wiring once, when it
    // is made; taken again and restored they copy their state only.
    struct Snapshot {
        explicit Snapshot(const Machine& machine);

        const Machine* owner;
        CpuCore::State core;
        std::array<uint8_t, ElfImage::kRamEnd - ElfImage::kRamBase> ram;
        model::Timeline timeline;
        model::SystemIntegration sim;
        model::PowerMode smc;
        model::Oscillator osc;
        model::ClockGenerator mcg;
        model::Port porta;
        model::Port portb;
        model::Lpuart lpuart0;
        model::SysTickTimer systick;
        model::SystemControl scb;
        model::InterruptController nvic;
        model::ExceptionState exceptions;
        IdleDetector::PollState poll;
        struct Counters {
            RunClock::Counters clock;
            uint64_t instructionsBefore, exceptionsTaken;
            uint32_t initialSp;
            std::optional<FaultRecord> fault;
            bool inputEnded;
        } counters;
    };

    static constexpr uint8_t kRamFill = 0xA5; // what the RAM holds at power-on
    static constexpr uint32_t kExceptionEntryCycles = RunLoop::kExceptionEntryCycles;
    static constexpr uint32_t kExceptionReturnCycles = RunLoop::kExceptionReturnCycles;
    static constexpr uint32_t kTailChainCycles = RunLoop::kTailChainCycles;

    explicit Machine(ElfImage image);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    model::Device& device() { return device_; }
    const ElfImage& image() const { return image_; }
    CpuCore& core() { return core_; }
    uint64_t cycles() const { return clock_.total(); }
    const std::optional<FaultRecord>& lastFault() const { return loop_.lastFault(); }
    // The flash configuration field's FSEC leaves the chip secured (SEC bits other than 0b10).
    bool secured() const;

    // The far end of LPUART0 (none: nothing is ever received). Not owned.
    void setSerialPort(SerialPort* port) { console_.setSerialPort(port); }
    void setInputTiming(model::InputTiming timing) { device_.lpuart0().setInputTiming(timing); }
    // Bounds for run(): total cycles (0: none) and host time from now (zero: none).
    void setCycleLimit(uint64_t cycles) { clock_.setCycleLimit(cycles); }
    void setTimeLimit(std::chrono::milliseconds limit) { clock_.setTimeLimit(limit); }
    void setFastForward(bool enabled) { idle_.setFastForward(enabled); }
    // Observers, told in the order added; none costs the run nothing.
    void addObserver(CoreObserver* observer);
    void removeObserver(CoreObserver* observer);
    // The only observer (none: null).
    void setObserver(CoreObserver* observer);
    // The table the core counts taken branches into (none: null); see CpuCore::setBranchCounts.
    void setBranchCounts(const BranchCounts* counts)
    {
        core_.setBranchCounts(counts);
        loop_.setBranchCounting(counts != nullptr);
    }
    // The table each exception entered counts into, as an edge from kEntryEdgeFrom to its number
    // (none: null); the same as the branches' for a fuzzer's coverage, with no observer to tell.
    static constexpr uint32_t kEntryEdgeFrom = RunLoop::kEntryEdgeFrom;
    void setEntryCounts(const BranchCounts* counts) { loop_.setEntryCounts(counts); }
    // A BKPT instruction nobody else takes stops the run for the debugger instead of faulting.
    void setDebuggerAttached(bool attached) { loop_.setDebuggerAttached(attached); }
    bool debuggerAttached() const { return loop_.debuggerAttached(); }
    void setBkptHandler(BkptHandler* handler) { bkptHandler_ = handler; }
    BkptHandler* bkptHandler() const { return bkptHandler_; }
    // The rate of the terminal on LPUART0 (0: none): a firmware line rate more than 3 % off it is
    // reported as a notice.
    void setTerminalBaud(uint32_t baud) { console_.setTerminalBaud(baud); }
    // One-line notices about the run: a line rate off the terminal's, output lost on an unrouted pin.
    void setNoticeSink(std::function<void(const std::string&)> sink);

    // System reset: peripherals to their reset state, SP and PC from the vector table; memory kept.
    void reset();
    Stop run() { return loop_.run(false); }
    Stop step() { return loop_.run(true); }
    // From another thread or a signal handler: the run stops soon, also while it waits for input.
    void requestStop();

    // False when there is no code there (outside flash and RAM).
    bool addBreakpoint(uint32_t address) { return debug_.addBreakpoint(address); }
    void removeBreakpoint(uint32_t address) { debug_.removeBreakpoint(address); }
    bool addWatchpoint(uint32_t address, uint32_t length, bool read, bool write)
    {
        return debug_.addWatchpoint(address, length, read, write);
    }
    void removeWatchpoint(uint32_t address, uint32_t length) { debug_.removeWatchpoint(address, length); }

    uint32_t readRegister(CoreRegister reg) const { return debug_.readRegister(reg); }
    void writeRegister(CoreRegister reg, uint32_t value) { debug_.writeRegister(reg, value); }
    // Flash and RAM only; returns how many bytes could be read from `address` on.
    size_t readMemory(uint32_t address, std::span<uint8_t> out) const { return debug_.readMemory(address, out); }
    // All or nothing, flash (as a debugger programs it) and RAM.
    bool writeMemory(uint32_t address, std::span<const uint8_t> data)
    {
        loop_.codeChanged();
        return debug_.writeMemory(address, data);
    }

    MachineStats stats() const;

    // Cheap enough for thousands a second; the two that take a snapshot in throw
    // std::invalid_argument for another machine's.
    Snapshot snapshot() const { return Snapshot(*this); }
    // The machine as it is now into a snapshot it took before, in the room that one has.
    void snapshot(Snapshot& into) const;
    void restore(const Snapshot& snapshot);

  private:
    static constexpr uint32_t kRamSize = ElfImage::kRamEnd - ElfImage::kRamBase;

    void powerOn();
    void checkOwner(const Snapshot& snapshot) const;
    // `f(saved, live)` for each wired part a snapshot keeps (the device's models and the exception
    // state), `saved` of `snapshot`, `live` of `machine`.
    template <class M, class S, class F> static void eachWiredPart(M& machine, S& snapshot, F f);
    // The parts a snapshot keeps that hold no wiring.
    void saveUnwired(Snapshot& into) const;
    void systemReset() override { reset(); }
    bool takeBkpt(uint8_t imm) override { return bkptHandler_ != nullptr && bkptHandler_->handleBkpt(imm, *this); }

    ElfImage image_;
    mutable model::Device device_; // the model has no read-only view of its memories and time
    model::ExceptionState exceptions_;
    std::array<uint8_t, kRamSize> ram_{};
    PeripheralBus bus_;
    CpuCore core_;
    ExceptionUnit unit_;
    IdleDetector idle_;
    ConsoleBridge console_;
    ObserverList observers_;
    DebugAccess debug_;
    RunClock clock_;

    RunLoop loop_;

    uint64_t instructionsBefore_ = 0;
    uint32_t initialSp_ = 0;
    BkptHandler* bkptHandler_ = nullptr;
};

} // namespace mulcon::sim
