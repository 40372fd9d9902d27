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
// The machine is the run loop over its parts, none of which knows the machine: the core (CpuCore),
// the exception unit, the run's clock and limits (RunClock), the idle detector, the console bridge,
// debug access and the observer list.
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
#include "run_clock.h"
#include "serial_port.h"

namespace mulcon::sim {

enum class StopKind : uint8_t {
    EndOfInput,  // the input is used up and the firmware waits for more
    Halt,        // a loop nothing can leave, a poll nothing can satisfy, or WFI nothing can wake
    Fault,       // such a halt after a fault was taken as HardFault
    Lockup,      // a fault the core could not take
    TimeLimit,   // the cycle limit or the host time limit was reached
    Interrupted, // requestStop()
    Step,        // step() executed its instruction
    Breakpoint,  // about to execute an instruction with a breakpoint
    Watchpoint,  // an instruction accessed a watched address and completed
};

struct Stop {
    StopKind kind;
    std::string reason; // one line
    uint32_t pc = 0;
    uint32_t dataAddress = 0; // for Watchpoint
};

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

class Machine {
  public:
    // Everything a run changes, for restoring the machine to this point: the core, the RAM, the
    // device model with its timeline and events, the exception state and the run's counters. Not
    // the flash (only a debugger writes it) nor the settings (port, observers, limits, breakpoints).
    // A snapshot restores only into the machine that took it (its device copies are wired there).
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
        struct Counters {
            RunClock::Counters clock;
            uint64_t instructionsBefore, exceptionsTaken;
            uint32_t initialSp;
            std::optional<FaultRecord> fault;
            bool inputEnded;
        } counters;
    };

    static constexpr uint8_t kRamFill = 0xA5; // what the RAM holds at power-on
    static constexpr uint32_t kExceptionEntryCycles = 15;
    static constexpr uint32_t kExceptionReturnCycles = 15;
    static constexpr uint32_t kTailChainCycles = 6;

    explicit Machine(ElfImage image);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    model::Device& device() { return device_; }
    const ElfImage& image() const { return image_; }
    CpuCore& core() { return core_; }
    uint64_t cycles() const { return clock_.total(); }
    const std::optional<FaultRecord>& lastFault() const { return fault_; }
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
    // A BKPT instruction nobody else takes stops the run for the debugger instead of faulting.
    void setDebuggerAttached(bool attached) { debuggerAttached_ = attached; }
    bool debuggerAttached() const { return debuggerAttached_; }
    void setBkptHandler(BkptHandler* handler) { bkptHandler_ = handler; }
    BkptHandler* bkptHandler() const { return bkptHandler_; }
    // The rate of the terminal on LPUART0 (0: none): a firmware line rate more than 3 % off it is
    // reported as a notice.
    void setTerminalBaud(uint32_t baud) { console_.setTerminalBaud(baud); }
    // One-line notices about the run: a line rate off the terminal's, output lost on an unrouted pin.
    void setNoticeSink(std::function<void(const std::string&)> sink);

    // System reset: peripherals to their reset state, SP and PC from the vector table; memory kept.
    void reset();
    Stop run();
    Stop step();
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
    bool writeMemory(uint32_t address, std::span<const uint8_t> data) { return debug_.writeMemory(address, data); }

    MachineStats stats() const;

    // Cheap enough for thousands a second. Throws std::invalid_argument for another machine's.
    Snapshot snapshot() const { return Snapshot(*this); }
    void restore(const Snapshot& snapshot);

  private:
    static constexpr uint32_t kRamSize = ElfImage::kRamEnd - ElfImage::kRamBase;

    // The core's window on the peripherals and the system region.
    class PeripheralBus : public CoreBus {
      public:
        explicit PeripheralBus(Machine& machine) : machine_(machine) {}
        bool read(uint32_t address, unsigned bytes, uint32_t pc, uint32_t& value, std::string& cause) override;
        bool write(uint32_t address, unsigned bytes, uint32_t value, uint32_t pc, std::string& cause) override;

      private:
        bool refused(uint32_t address, bool write, std::string& cause) const;
        Machine& machine_;
    };

    void powerOn();
    void attachObservers();

    // The run loop and its parts.
    Stop runLoop(bool single);
    std::optional<Stop> checkLimits();
    std::optional<Stop> settle(CoreEvent event);
    std::optional<Stop> idle();
    std::optional<Stop> sleep();
    std::optional<Stop> waitForInput();
    bool canBeInterrupted(bool primask) const;
    bool atEnd(uint32_t pc) const;
    Stop halt(const std::string& what);
    void drainTransmitter();

    // Faults and exceptions.
    std::optional<uint32_t> preempting();
    std::optional<Stop> takePendingException();
    std::optional<Stop> enter(uint32_t number, uint32_t returnAddress);
    std::optional<Stop> exceptionReturn();
    std::optional<Stop> raiseFault(const std::string& cause, uint32_t pc);
    std::optional<Stop> bkpt();

    void observePrimask();
    std::string faultCause(const model::BusFault& fault) const;

    std::string where(uint32_t pc) const { return image_.describe(pc); }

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

    uint64_t instructionsBefore_ = 0;
    bool resetRequested_ = false;
    bool inputWait_ = false;
    bool stalled_ = false;
    uint32_t stallPc_ = 0;
    uint32_t stallAddress_ = 0;
    bool observedPrimask_ = false;
    std::optional<FaultRecord> fault_;
    uint64_t exceptionsTaken_ = 0;
    uint32_t initialSp_ = 0;

    bool debuggerAttached_ = false;
    BkptHandler* bkptHandler_ = nullptr;
};

const char* stopKindName(StopKind kind);

} // namespace mulcon::sim
