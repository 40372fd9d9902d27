#include "chip_map.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace mulcon::gdb {
namespace {

constexpr std::array<MemoryRegion, 5> kRegions{{
    {RegionKind::Flash, model::memory::FLASH.base, model::memory::FLASH.size, kFlashSector},
    {RegionKind::Ram, model::memory::SRAM.base, model::memory::SRAM.size, 0},
    {RegionKind::Peripheral, model::memory::PERIPHERALS.base, model::memory::PERIPHERALS.size, 0},
    {RegionKind::Peripheral, model::memory::BME.base, model::memory::BME.size, 0},
    {RegionKind::Peripheral, model::memory::PPB.base, model::memory::PPB.size, 0},
}};

} // namespace

std::span<const MemoryRegion> chipMemoryMap()
{
    return kRegions;
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

const model::InstanceInfo* findInstance(std::string_view name)
{
    auto instances = model::allInstances();
    auto it = std::ranges::find_if(instances,
                                   [name](const model::InstanceInfo& i) { return equalIgnoringCase(i.name, name); });
    return it == instances.end() ? nullptr : &*it;
}

const model::InstanceInfo* instanceAt(uint32_t address)
{
    auto instances = model::allInstances();
    auto it =
        std::ranges::find_if(instances, [address](const model::InstanceInfo& i) { return i.region.contains(address); });
    return it == instances.end() ? nullptr : &*it;
}

} // namespace mulcon::gdb
