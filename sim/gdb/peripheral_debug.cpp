#include "peripheral_debug.h"

#include <map>

namespace mulcon::gdb {
namespace {

constexpr uint32_t kDecoratedFirst = 0x44000000u;
constexpr uint32_t kDecoratedLast = 0x5FFFFFFFu;

uint32_t stride(const model::RegisterInfo& reg)
{
    return reg.count > 1 ? 4 : reg.width / 8;
}

} // namespace

std::optional<PeripheralDebug::Located> PeripheralDebug::locate(uint32_t address) const
{
    const PeripheralInstance* instance = instanceAt(address);
    if (instance == nullptr || (instance->gate && !device_.sim().gateOn(instance->gate->scgc, instance->gate->bit))) {
        return std::nullopt;
    }
    const uint32_t offset = address - instance->base;
    for (const model::RegisterInfo& reg : model::allRegisters()) {
        if (reg.block != instance->block || offset < reg.offset) {
            continue;
        }
        const uint32_t index = (offset - reg.offset) / stride(reg);
        const uint32_t start = reg.offset + index * stride(reg);
        if (index < reg.count && offset - start < reg.width / 8) {
            return Located{instance, &reg, index, instance->base + start};
        }
    }
    return Located{instance, nullptr, 0, address};
}

uint32_t PeripheralDebug::value(const Located& at) const
{
    if (at.reg == nullptr) {
        return 0; // reserved space reads as zero
    }
    const std::string_view name = at.reg->name;
    if (at.reg->block == "NVIC" && (name == "ISER" || name == "ICER")) {
        return device_.nvic().enabled();
    }
    if (at.reg->block == "NVIC" && (name == "ISPR" || name == "ICPR")) {
        return device_.nvic().pending();
    }
    auto* block = dynamic_cast<model::RegisterBlock*>(device_.bus().peripheralAt(at.start));
    if (block == nullptr) {
        return 0;
    }
    return block->value(name, at.index) & model::masksOf(at.reg->block, name).readable;
}

size_t PeripheralDebug::read(uint32_t address, std::span<uint8_t> out)
{
    size_t done = 0;
    while (done < out.size()) {
        const uint32_t at = address + static_cast<uint32_t>(done);
        if (at >= kDecoratedFirst && at <= kDecoratedLast) {
            const size_t got = readDecorated(at, out.subspan(done));
            if (got == 0) {
                break;
            }
            done += got;
            continue;
        }
        const std::optional<Located> located = locate(at);
        if (!located) {
            break;
        }
        out[done++] = static_cast<uint8_t>(value(*located) >> (8 * (at - located->start)));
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
    const uint32_t field = (value(*located) & operation->mask()) >> operation->bit;
    const size_t bytes = std::min<size_t>(out.size(), located->reg->width / 8);
    for (size_t i = 0; i < bytes; ++i) {
        out[i] = static_cast<uint8_t>(field >> (8 * i));
    }
    return bytes;
}

bool PeripheralDebug::write(uint32_t address, std::span<const uint8_t> data)
{
    if (address >= kDecoratedFirst && address <= kDecoratedLast) {
        if (data.size() != 1 && data.size() != 4) {
            return false;
        }
        uint32_t word = 0;
        for (size_t i = data.size(); i-- > 0;) {
            word = word << 8 | data[i];
        }
        return !device_.bus().write(address, static_cast<uint32_t>(data.size() * 8), word).fault;
    }
    // Every register the bytes touch, its other bytes as they stand (write-1-to-clear flags as 0, so
    // that they stay); then one write of each.
    std::map<uint32_t, std::pair<Located, uint32_t>> writes;
    for (size_t i = 0; i < data.size(); ++i) {
        const uint32_t at = address + static_cast<uint32_t>(i);
        const std::optional<Located> located = locate(at);
        if (!located || located->reg == nullptr) {
            return false;
        }
        const uint32_t kept = value(*located) & ~model::masksOf(located->reg->block, located->reg->name).writeOneClear;
        auto [entry, added] = writes.try_emplace(located->start, *located, kept);
        const uint32_t shift = 8 * (at - located->start);
        entry->second.second = (entry->second.second & ~(0xFFu << shift)) | uint32_t{data[i]} << shift;
    }
    for (const auto& [start, write] : writes) {
        if (device_.bus().write(start, write.first.reg->width, write.second).fault) {
            return false;
        }
    }
    return true;
}

} // namespace mulcon::gdb
