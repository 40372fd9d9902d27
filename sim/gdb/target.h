// What the GDB server needs of the thing it debugs: a halted core whose registers and memory it can
// read and write, whose flash it can program, which it can step, resume until something stops it,
// and reset. The simulator core
// implements it; the protocol tests implement it with a small fake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stop_token>
#include <string>

#include "chip_map.h"

namespace mulcon::gdb {

// Registers by their number in the target description (and so in `g`, `p` and `P` packets).
// clang-format off
enum class RegisterId : uint8_t {
    R0, R1, R2, R3, R4, R5, R6, R7, R8, R9, R10, R11, R12,
    Sp, Lr, Pc, Xpsr,
    Msp, Psp, Primask, Control,
};
// clang-format on
inline constexpr unsigned kRegisterCount = 21;

enum class BreakpointType : uint8_t { Software, Hardware };
enum class WatchType : uint8_t { Write, Read, Access };

enum class StopKind : uint8_t {
    Reset,       // held at the reset vector, or attached by the debugger without any other cause
    Step,        // one instruction done
    Breakpoint,  // about to execute an instruction with a breakpoint
    Trap,        // at a BKPT instruction of the program itself
    Watchpoint,  // an instruction accessed a watched address and has completed
    Interrupted, // the debugger asked to stop
    Fault,       // the core took a fault exception or locked up
    Halted,      // the firmware came to a dead end no interrupt can leave (unhandled exception, exit)
    Exited,      // the program exited through semihosting
};

struct StopReason {
    StopKind kind = StopKind::Reset;
    BreakpointType breakpoint = BreakpointType::Software; // for Breakpoint
    WatchType watch = WatchType::Write;                   // for Watchpoint
    uint32_t dataAddress = 0;                             // for Watchpoint: the address accessed
    std::string note{};     // one line for the debugger's console (why a fault or halt happened), or none
    uint8_t exitStatus = 0; // for Exited

    bool operator==(const StopReason&) const = default;
};

class Target {
  public:
    virtual ~Target() = default;

    virtual uint32_t readRegister(RegisterId id) = 0;
    virtual void writeRegister(RegisterId id, uint32_t value) = 0;

    // Reads from `address` on, anywhere in the memory map, without side effects: a peripheral
    // register reads as it stands (no flag cleared, no byte taken). Returns how many bytes could be
    // read before the first one that cannot (0 when the first cannot).
    virtual size_t readMemory(uint32_t address, std::span<uint8_t> out) = 0;
    // All or nothing: a write that cannot reach every byte changes none. RAM, and peripheral
    // registers by bus writes as a probe makes them; flash only through programFlash.
    virtual bool writeMemory(uint32_t address, std::span<const uint8_t> data) = 0;
    // Flash as GDB's `load` programs it: whole sectors erased, then bytes programmed.
    virtual bool eraseFlash(uint32_t address, uint32_t length) = 0;
    virtual bool programFlash(uint32_t address, std::span<const uint8_t> data) = 0;
    // The regions GDB is told about.
    virtual std::span<const MemoryRegion> memoryMap() const = 0;
    // One line on why the debugger gets no memory access at all (a secured chip); empty when it has.
    virtual std::string memoryLock() const { return {}; }

    virtual StopReason step() = 0;
    // Runs until a breakpoint, watchpoint, fault or dead end, or until `interrupt` is requested (from
    // another thread, also while the core waits for console input).
    virtual StopReason resume(std::stop_token interrupt) = 0;

    // Inserting what is already there, or removing what is not, succeeds; false means refused (no
    // code there, no comparator left).
    virtual bool insertBreakpoint(BreakpointType type, uint32_t address) = 0;
    virtual bool removeBreakpoint(BreakpointType type, uint32_t address) = 0;
    virtual bool insertWatchpoint(WatchType type, uint32_t address, uint32_t length) = 0;
    virtual bool removeWatchpoint(WatchType type, uint32_t address, uint32_t length) = 0;

    // A system reset: peripherals to reset values, SP and PC from the vector table; memory kept.
    virtual void reset() = 0;

    // Whether a debugger is attached: with one, a BKPT instruction halts the core instead of faulting.
    virtual void setDebuggerAttached(bool attached) = 0;
    // Semihosting while the debugger is attached; false when the target offers no semihosting.
    virtual bool setSemihosting(bool enabled) = 0;
};

} // namespace mulcon::gdb
