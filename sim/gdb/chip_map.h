// The QT21H6 as a debugger sees it: the memory regions GDB is told about (flash with its erase
// sector, SRAM, the peripheral bus, the bit-manipulation engine's decorated range, the private
// peripheral bus), from the device description's memory map, and its peripheral instances by name.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "device_description.h"

namespace mulcon::gdb {

enum class RegionKind : uint8_t { Ram, Flash, Peripheral };

struct MemoryRegion {
    RegionKind kind;
    uint32_t start;
    uint32_t length;
    uint32_t blockSize; // flash only: the erase sector
};

inline constexpr uint32_t kFlashSector = 0x400;

std::span<const MemoryRegion> chipMemoryMap();

// Names as the debugger's user types them: letters in either case.
bool equalIgnoringCase(std::string_view a, std::string_view b);

// By name, ignoring case; null when there is none.
const model::InstanceInfo* findInstance(std::string_view name);
// The instance whose block holds `address`; null outside every block.
const model::InstanceInfo* instanceAt(uint32_t address);

} // namespace mulcon::gdb
