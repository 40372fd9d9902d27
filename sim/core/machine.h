// The QT21H6 on the host: the device model, the Unicorn core on its memory map, exceptions as the
// architecture takes them, and the run loop that shares one timeline in core cycles between the
// core and the peripherals.
//
// Time: every instruction takes one core cycle; exception entry and return take none; WFI sleeps
// until the next event. A loop that only polls a peripheral register while nothing changes skips
// whole iterations up to the next event, which gives the same cycle counts as running them.
// Input on LPUART0 comes from a SerialPort: on demand (a byte when the firmware keeps looking at an
// empty receiver) or at the line rate.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "device.h"
#include "elf_image.h"
#include "exception_state.h"
#include "exception_unit.h"
#include "serial_port.h"
#include "unicorn_core.h"

namespace mulcon::sim {

// In the order of the debugger's register numbers.
enum class CoreRegister : uint8_t {
    R0,
    R1,
    R2,
    R3,
    R4,
    R5,
    R6,
    R7,
    R8,
    R9,
    R10,
    R11,
    R12,
    Sp,
    Lr,
    Pc,
    Xpsr,
    Msp,
    Psp,
    Primask,
    Control,
};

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

struct FaultRecord {
    std::string cause;
    uint32_t pc; // the instruction that faulted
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

// What the core does, for traces and debuggers. Every call happens on the simulator's thread.
class CoreObserver {
  public:
    virtual ~CoreObserver() = default;
    virtual void exceptionEntered(uint32_t number, uint32_t returnAddress) { (void)number, (void)returnAddress; }
    virtual void exceptionReturned(uint32_t number, uint32_t resumeAddress) { (void)number, (void)resumeAddress; }
    virtual void faultRaised(const FaultRecord& fault) { (void)fault; }
    // PRIMASK as the core set it, told at the first bus access, exception or stop after the change.
    virtual void primaskChanged(bool masked) { (void)masked; }
    // After each bus transaction of the firmware, with the field text of the register it reached.
    virtual void busAccess(const model::Access& access, const std::string& fields, uint32_t pc)
    {
        (void)access, (void)fields, (void)pc;
    }
};

class Machine {
  public:
    static constexpr uint8_t kRamFill = 0xA5; // what the RAM holds at power-on

    explicit Machine(ElfImage image);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    model::Device& device() { return device_; }
    const ElfImage& image() const { return image_; }
    uint64_t cycles() const { return cyclesBefore_ + cycle_; }
    const std::optional<FaultRecord>& lastFault() const { return fault_; }
    // The flash configuration field's FSEC leaves the chip secured (SEC bits other than 0b10).
    bool secured() const;

    // The far end of LPUART0 (none: nothing is ever received). Not owned.
    void setSerialPort(SerialPort* port);
    void setInputTiming(model::InputTiming timing) { device_.lpuart0().setInputTiming(timing); }
    // Bounds for run(): total cycles (0: none) and host time from now (zero: none).
    void setCycleLimit(uint64_t cycles) { cycleLimit_ = cycles; }
    void setTimeLimit(std::chrono::milliseconds limit);
    void setFastForward(bool enabled) { fastForward_ = enabled; }
    void setObserver(CoreObserver* observer);
    // A BKPT instruction stops the run for the debugger instead of faulting.
    void setDebuggerAttached(bool attached) { debuggerAttached_ = attached; }
    // The rate of the terminal on LPUART0 (0: none): a firmware line rate more than 3 % off it is
    // reported as a notice.
    void setTerminalBaud(uint32_t baud) { terminalBaud_ = baud; }
    // One-line notices about the run (a line rate off the terminal's).
    void setNoticeSink(std::function<void(const std::string&)> sink) { noticeSink_ = std::move(sink); }

    // System reset: peripherals to their reset state, SP and PC from the vector table; memory kept.
    void reset();
    Stop run();
    Stop step();
    // From another thread or a signal handler: the run stops soon, also while it waits for input.
    void requestStop();

    // False when there is no code there (outside flash and RAM).
    bool addBreakpoint(uint32_t address);
    void removeBreakpoint(uint32_t address);
    bool addWatchpoint(uint32_t address, uint32_t length, bool read, bool write);
    void removeWatchpoint(uint32_t address, uint32_t length);

    uint32_t readRegister(CoreRegister reg) const;
    void writeRegister(CoreRegister reg, uint32_t value);
    // Flash and RAM only; returns how many bytes could be read from `address` on.
    size_t readMemory(uint32_t address, std::span<uint8_t> out) const;
    // All or nothing, flash (as a debugger programs it) and RAM.
    bool writeMemory(uint32_t address, std::span<const uint8_t> data);

    MachineStats stats() const;

  private:
    // Why the engine stopped, besides running out of cycles.
    enum class Cause : uint8_t {
        None,
        Reevaluate,
        Fault,
        Svc,
        Breakpoint,
        Watchpoint,
        InputWait,
        Stall,
        ResetRequest,
    };
    struct IoRegion {
        Machine* machine;
        uint32_t base;
    };
    struct PollState {
        bool valid = false;
        uint32_t pc = 0;
        uint32_t address = 0;
        uint32_t value = 0;
        uint64_t cycle = 0;
        uint64_t period = 0;
        bool haveRegisters = false;
        std::array<uint32_t, 16> registers{};
    };
    struct Watchpoint {
        uint32_t length;
        uc_hook hook;
    };

    static constexpr uint32_t kRamWindowBase = 0x1FFFFC00u; // the engine maps whole 1 KB pages
    static constexpr uint32_t kRamWindowSize = 0xC00u;
    static constexpr size_t kHistory = 64; // last instruction addresses kept

    struct LoopCandidate {
        uint32_t pc;
        uint64_t length;
        uint32_t exception;
    };
    struct Probe {
        uint32_t pc;
        uint64_t until;
        std::array<uint32_t, 18> registers;
    };

    void powerOn();
    void wireDevice();
    void mapMemory();
    void notice(const std::string& text);
    void checkLineRate();

    // The run loop and its parts.
    Stop runLoop(bool single);
    std::optional<Stop> checkLimits();
    std::optional<Stop> takePendingException();
    std::optional<Stop> settle(uc_err err);
    uint64_t sliceEnd() const;
    uc_err execute(uint64_t until);
    std::optional<Stop> sleep();
    std::optional<Stop> waitForInput();
    Stop endOfInput(uint32_t pc);
    void pullInput(bool mayWait);
    void findLoopCandidate();
    std::optional<Probe> startProbe();
    std::array<uint32_t, 18> probeRegisters() const;
    Stop halt(const std::string& what);
    void drainTransmitter();

    // Faults and exceptions.
    std::optional<Stop> raiseFault(const std::string& cause, uint32_t pc);
    std::optional<Stop> enter(uint32_t number, uint32_t returnAddress);
    std::string engineFault(uc_err err) const;
    void exceptionReturn();

    // Time.
    void syncTime();
    void accountClock();
    void limitToNextEvent();
    void requestCause(Cause cause);
    void observePrimask();
    void uncountInstruction();

    // Peripheral accesses and the poll detector.
    uint32_t ioRead(uint32_t address, uint32_t width);
    void ioWrite(uint32_t address, uint32_t width, uint32_t value);
    void busFault(const model::BusFault& fault);
    void notePoll(uint32_t address, uint32_t value);
    bool loopChangesNothing(uint64_t length, bool allowLoads) const;
    std::array<uint32_t, 16> pollRegisters() const;
    uint32_t recentPc(uint64_t back) const { return history_[(historyPos_ - back) % kHistory]; }
    uint32_t currentPc() const { return recentPc(1); }
    uint16_t halfwordAt(uint32_t address) const;
    std::string where(uint32_t pc) const;

    // Engine callbacks.
    static void onCode(uc_engine* uc, uint64_t address, uint32_t size, void* user);
    static void onBreakpoint(uc_engine* uc, uint64_t address, uint32_t size, void* user);
    static void onInterrupt(uc_engine* uc, uint32_t number, void* user);
    static bool onInvalidAccess(uc_engine* uc, uc_mem_type type, uint64_t address, int size, int64_t value, void* user);
    static void onOutsideRam(uc_engine* uc, uc_mem_type type, uint64_t address, int size, int64_t value, void* user);
    static void onFetchOutsideRam(uc_engine* uc, uint64_t address, uint32_t size, void* user);
    static void onWatch(uc_engine* uc, uc_mem_type type, uint64_t address, int size, int64_t value, void* user);
    static uint64_t onIoRead(uc_engine* uc, uint64_t offset, unsigned size, void* user);
    static void onIoWrite(uc_engine* uc, uint64_t offset, unsigned size, uint64_t value, void* user);

    ElfImage image_;
    mutable model::Device device_; // the model has no read-only view of its memories and time
    model::ExceptionState exceptions_;
    UnicornCore cpu_;
    ExceptionUnit unit_;
    std::array<uint8_t, kRamWindowSize> ram_{};
    std::array<IoRegion, 3> ioRegions_;

    // Time: cycle_ is the timeline's time while the core runs; resets restart both at 0.
    uint64_t cycle_ = 0;
    uint64_t cyclesBefore_ = 0;
    uint64_t sleptCycles_ = 0;
    uint64_t clockAccounted_ = 0;
    double seconds_ = 0.0;
    std::atomic<uint64_t> stopAt_{0};
    std::array<uint32_t, kHistory> history_{};
    uint64_t historyPos_ = 0;

    // Why the last slice stopped.
    Cause cause_ = Cause::None;
    std::optional<FaultRecord> pendingFault_;
    uint32_t watchAddress_ = 0;
    struct InvalidAccess {
        uc_mem_type type;
        uint32_t address;
    };
    std::optional<InvalidAccess> invalidAccess_;
    std::optional<uint32_t> skipBreakpoint_;
    std::atomic<bool> stopRequested_{false};
    bool stoppedBeforeInstruction_ = false;
    std::optional<std::string> resetFault_;
    std::optional<LoopCandidate> candidate_;
    uint64_t lastSleep_ = 0;

    PollState poll_;
    std::optional<FaultRecord> fault_;
    uint64_t exceptionsTaken_ = 0;
    uint32_t initialSp_ = 0;

    SerialPort* port_ = nullptr;
    bool inputEnded_ = false;
    uint64_t cycleLimit_ = 0;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    bool fastForward_ = true;
    bool debuggerAttached_ = false;
    CoreObserver* observer_ = nullptr;
    bool observedPrimask_ = false;
    std::function<void(const std::string&)> noticeSink_;
    uint32_t terminalBaud_ = 0;
    double checkedBaud_ = 0.0;
    std::map<uint32_t, uc_hook> breakpoints_;
    std::map<uint32_t, Watchpoint> watchpoints_;
};

const char* stopKindName(StopKind kind);

} // namespace mulcon::sim
