// Where the QT21H6's parts lie, as a debugger sees them: the memory regions (flash, SRAM, the
// peripheral bus, the bit-manipulation engine's decorated range, the system control space) and the
// peripheral instances with their register record, base, interrupt and clock gate. The register
// and field layout itself is the device description's.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace mulcon::gdb {

enum class RegionKind : uint8_t { Ram, Flash, Peripheral };

struct MemoryRegion {
    RegionKind kind;
    uint32_t start;
    uint32_t length;
    uint32_t blockSize; // flash only: the erase sector
};

// A clock gate bit of SIM SCGC4..6 that must be set for the bus to reach a block.
struct ClockGate {
    uint32_t scgc; // 4, 5 or 6
    uint32_t bit;
};

struct PeripheralInstance {
    std::string_view name;  // PORTA
    std::string_view block; // the register record of the device description: PORT
    std::string_view description;
    uint32_t base;
    uint32_t size;                    // of the address block the bus maps
    std::optional<uint8_t> interrupt; // device IRQ number
    std::optional<ClockGate> gate;
};

inline constexpr uint32_t kFlashSector = 0x400;

std::span<const MemoryRegion> chipMemoryMap();
std::span<const PeripheralInstance> peripheralInstances();

// Names as the debugger's user types them: letters in either case.
bool equalIgnoringCase(std::string_view a, std::string_view b);

// By name, ignoring case; null when there is none.
const PeripheralInstance* findInstance(std::string_view name);
// The instance whose block holds `address`; null outside every block.
const PeripheralInstance* instanceAt(uint32_t address);

} // namespace mulcon::gdb
