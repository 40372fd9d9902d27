#include "peripheral_debug.h"

#include <algorithm>
#include <map>

namespace mulcon::gdb {

std::optional<PeripheralDebug::Located> PeripheralDebug::locate(uint32_t address) const
{
    const model::InstanceInfo* instance = instanceAt(address);
    if (instance == nullptr) {
        return std::nullopt;
    }
    const uint32_t offset = address - instance->region.base;
    for (const model::RegisterInfo& reg : model::allRegisters()) {
        if (reg.block != instance->block || offset < reg.offset) {
            continue;
        }
        const uint32_t index = (offset - reg.offset) / reg.stride();
        const uint32_t start = reg.offset + index * reg.stride();
        if (index < reg.count && offset - start < reg.width / 8) {
            return Located{&reg, instance->region.base + start};
        }
    }
    return Located{nullptr, address};
}

// None where the bus refuses the register (its block's clock gate is off).
std::optional<uint32_t> PeripheralDebug::value(const Located& at) const
{
    const model::Bus::Result result = device_.bus().debugRead(at.start, at.reg != nullptr ? at.reg->width : 8);
    if (result.fault) {
        return std::nullopt;
    }
    return at.reg != nullptr ? result.value : 0; // reserved space reads as zero
}

size_t PeripheralDebug::read(uint32_t address, std::span<uint8_t> out)
{
    size_t done = 0;
    while (done < out.size()) {
        const uint32_t at = address + static_cast<uint32_t>(done);
        if (model::memory::BME.contains(at)) {
            const size_t got = readDecorated(at, out.subspan(done));
            if (got == 0) {
                break;
            }
            done += got;
            continue;
        }
        const std::optional<Located> located = locate(at);
        const std::optional<uint32_t> word = located ? value(*located) : std::nullopt;
        if (!word) {
            break;
        }
        out[done++] = static_cast<uint8_t>(*word >> (8 * (at - located->start)));
    }
    return done;
}

// A UBFX load at a decorated address gives the field it names, zero-extended, at the register's width.
size_t PeripheralDebug::readDecorated(uint32_t address, std::span<uint8_t> out)
{
    const std::optional<model::BmeOperation> operation = model::decodeBme(address);
    const std::optional<Located> located = operation ? locate(operation->target) : std::nullopt;
    if (!located || located->reg == nullptr || located->start != operation->target) {
        return 0;
    }
    const model::Bus::Result result = device_.bus().debugRead(address, located->reg->width);
    if (result.fault) {
        return 0;
    }
    const size_t bytes = std::min<size_t>(out.size(), located->reg->width / 8);
    for (size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<uint8_t>(result.value >> (8 * i));
    }
    return bytes;
}

bool PeripheralDebug::write(uint32_t address, std::span<const uint8_t> data)
{
    if (model::memory::BME.contains(address)) {
        if (data.size() != 1 && data.size() != 4) {
            return false;
        }
        uint32_t word = 0;
        for (size_t i = data.size(); i-- > 0;) {
            word = word << 8 | data[i];
        }
        return !device_.bus().debugWrite(address, static_cast<uint32_t>(data.size() * 8), word).fault;
    }
    // Every register the bytes touch, its other bytes as they stand (write-1-to-clear flags as 0, so
    // that they stay); then one write of each.
    std::map<uint32_t, std::pair<const model::RegisterInfo*, uint32_t>> writes;
    for (size_t i = 0; i < data.size(); ++i) {
        const uint32_t at = address + static_cast<uint32_t>(i);
        const std::optional<Located> located = locate(at);
        const std::optional<uint32_t> present = located && located->reg != nullptr ? value(*located) : std::nullopt;
        if (!present) {
            return false;
        }
        const uint32_t kept = *present & ~model::masksOf(model::idOf(*located->reg)).writeOneClear;
        auto [entry, added] = writes.try_emplace(located->start, located->reg, kept);
        const uint32_t shift = 8 * (at - located->start);
        entry->second.second = (entry->second.second & ~(0xFFu << shift)) | uint32_t{data[i]} << shift;
    }
    for (const auto& [start, write] : writes) {
        if (device_.bus().debugWrite(start, write.first->width, write.second).fault) {
            return false;
        }
    }
    return true;
}

} // namespace mulcon::gdb
