// What a debugger reaches of the machine: breakpoints and watchpoints in the core, its registers,
// and flash and RAM as bytes (flash writable, as a debug probe programs it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "cpu_core.h"

namespace mulcon::sim {

class DebugAccess {
  public:
    DebugAccess(CpuCore& core, std::span<uint8_t> flash, uint32_t ramBase, std::span<uint8_t> ram)
        : core_(core), flash_(flash), ramBase_(ramBase), ram_(ram)
    {
    }

    // False when there is no code there (outside flash and RAM).
    bool addBreakpoint(uint32_t address);
    void removeBreakpoint(uint32_t address);
    bool addWatchpoint(uint32_t address, uint32_t length, bool read, bool write);
    void removeWatchpoint(uint32_t address, uint32_t length);

    uint32_t readRegister(CoreRegister reg) const { return core_.reg(reg); }
    // xPSR keeps the Thumb bit: the core runs nothing else.
    void writeRegister(CoreRegister reg, uint32_t value);
    // Returns how many bytes could be read from `address` on.
    size_t readMemory(uint32_t address, std::span<uint8_t> out) const;
    // All or nothing; decoded code there is dropped.
    bool writeMemory(uint32_t address, std::span<const uint8_t> data);

  private:
    // The bytes of [address, address + size) in flash or RAM, or null.
    uint8_t* bytesAt(uint32_t address, size_t size) const;

    CpuCore& core_;
    std::span<uint8_t> flash_;
    uint32_t ramBase_;
    std::span<uint8_t> ram_;
};

} // namespace mulcon::sim
