// The simulated QT21H6 as the GDB server's target. The debug resources are those of the chip's
// Cortex-M0+: four hardware breakpoint comparators and two watchpoint comparators, so a session that
// works here also fits the board; breakpoints GDB inserts as software ones cost no comparator, as
// none is ever written into flash. The debugger reads and writes the whole memory map; on a chip
// the flash configuration secures, it gets no memory access at all, as a probe would, unless told to
// ignore the security.
#pragma once

#include <map>
#include <set>
#include <utility>

#include "machine.h"
#include "peripheral_debug.h"
#include "semihosting.h"
#include "target.h"

namespace mulcon::gdb {

class MachineTarget : public Target {
  public:
    static constexpr size_t kHardwareBreakpoints = 4;
    static constexpr size_t kWatchpoints = 2;

    enum class Security : uint8_t { AsConfigured, Ignored };

    // `console` is the machine's serial port: what the firmware sent is flushed at every stop, so the
    // debugger's user sees all of it.
    MachineTarget(sim::Machine& machine, sim::SerialPort& console, Security security = Security::AsConfigured);

    uint32_t readRegister(RegisterId id) override;
    void writeRegister(RegisterId id, uint32_t value) override;
    size_t readMemory(uint32_t address, std::span<uint8_t> out) override;
    bool writeMemory(uint32_t address, std::span<const uint8_t> data) override;
    bool eraseFlash(uint32_t address, uint32_t length) override;
    bool programFlash(uint32_t address, std::span<const uint8_t> data) override;
    std::span<const MemoryRegion> memoryMap() const override;
    std::string memoryLock() const override;
    StopReason step() override;
    StopReason resume(std::stop_token interrupt) override;
    bool insertBreakpoint(BreakpointType type, uint32_t address) override;
    bool removeBreakpoint(BreakpointType type, uint32_t address) override;
    bool insertWatchpoint(WatchType type, uint32_t address, uint32_t length) override;
    bool removeWatchpoint(WatchType type, uint32_t address, uint32_t length) override;
    void reset() override;
    void setDebuggerAttached(bool attached) override;
    bool setSemihosting(bool enabled) override;

    // The machine's own account of the last stop (for the simulator's exit report).
    const sim::Stop& lastStop() const { return lastStop_; }

  private:
    using Range = std::pair<uint32_t, uint32_t>; // address, length

    StopReason translate(const sim::Stop& stop);
    // The machine's semihosting, when it has any.
    sim::MachineSemihosting* semihosting() const;
    // Programs the machine with what the watchpoints on `range` ask for, or takes its hook away.
    bool applyWatch(const Range& range);

    // The chip reads its flash configuration at reset: security holds from one reset to the next.
    void readSecurity();

    sim::Machine& machine_;
    sim::SerialPort& console_;
    PeripheralDebug peripherals_;
    Security security_;
    bool locked_ = false;
    std::set<uint32_t> softwareBreakpoints_;
    std::set<uint32_t> hardwareBreakpoints_;
    std::map<Range, std::set<WatchType>> watchpoints_;
    sim::Stop lastStop_{sim::StopKind::Step, {}};
};

} // namespace mulcon::gdb
