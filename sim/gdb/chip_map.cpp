#include "chip_map.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace mulcon::gdb {
namespace {

constexpr std::array<MemoryRegion, 5> kRegions{{
    {RegionKind::Flash, 0x00000000u, 0x8000u, kFlashSector},
    {RegionKind::Ram, 0x1FFFFE00u, 0x800u, 0},
    {RegionKind::Peripheral, 0x40000000u, 0x80000u, 0},
    {RegionKind::Peripheral, 0x44000000u, 0x1C000000u, 0}, // decorated BFI/UBFX addresses
    {RegionKind::Peripheral, 0xE000E000u, 0x1000u, 0},     // SysTick, NVIC, SCB
}};

constexpr std::array<PeripheralInstance, 10> kInstances{{
    {"SIM", "SIM", "System integration module: clock gates, selections and dividers", 0x40047000u, 0x2000u, {}, {}},
    {"PORTA", "PORT", "Port A pin control", 0x40049000u, 0x1000u, 30, ClockGate{5, 9}},
    {"PORTB", "PORT", "Port B pin control", 0x4004A000u, 0x1000u, 31, ClockGate{5, 10}},
    {"LPUART0", "LPUART", "Low-power UART 0", 0x40054000u, 0x1000u, 12, ClockGate{5, 20}},
    {"MCG", "MCG", "Multipurpose clock generator (MCG-Lite)", 0x40064000u, 0x1000u, {}, {}},
    {"OSC", "OSC", "System oscillator", 0x40065000u, 0x1000u, {}, {}},
    {"SMC", "SMC", "System mode controller", 0x4007E000u, 0x1000u, {}, {}},
    {"SysTick", "SysTick", "System timer", 0xE000E010u, 0x10u, {}, {}},
    {"NVIC", "NVIC", "Nested vectored interrupt controller", 0xE000E100u, 0x320u, {}, {}},
    {"SCB", "SCB", "System control block", 0xE000ED00u, 0x28u, {}, {}},
}};

} // namespace

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::span<const MemoryRegion> chipMemoryMap()
{
    return kRegions;
}

std::span<const PeripheralInstance> peripheralInstances()
{
    return kInstances;
}

const PeripheralInstance* findInstance(std::string_view name)
{
    auto it = std::ranges::find_if(kInstances,
                                   [name](const PeripheralInstance& p) { return equalIgnoringCase(p.name, name); });
    return it == kInstances.end() ? nullptr : &*it;
}

const PeripheralInstance* instanceAt(uint32_t address)
{
    auto it =
        std::ranges::find_if(kInstances, [address](const PeripheralInstance& p) { return address - p.base < p.size; });
    return it == kInstances.end() ? nullptr : &*it;
}

} // namespace mulcon::gdb
