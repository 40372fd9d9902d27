#include "register_block.h"

#include <cstdio>
#include <stdexcept>

namespace mulcon::model {

RegisterBlock::RegisterBlock(std::string instance, std::string_view block)
    : Peripheral(std::move(instance)), block_(block)
{
    for (const RegisterInfo& info : allRegisters()) {
        if (info.block != block) {
            continue;
        }
        byName_.emplace(info.name, &info);
        const uint32_t stride = info.count > 1 ? 4 : info.width / 8;
        for (uint32_t i = 0; i < info.count; ++i) {
            slots_.emplace(info.offset + i * stride, Slot{&info, i, masksOf(info.block, info.name), info.reset});
        }
    }
}

void RegisterBlock::guestError(const std::string& what) const
{
    if (guestError_) {
        guestError_(instance() + ": " + what);
    }
}

RegisterBlock::Slot* RegisterBlock::find(uint32_t offset, uint32_t width)
{
    const auto it = slots_.find(offset);
    char where[64];
    if (it == slots_.end()) {
        std::snprintf(where, sizeof where, "access to undescribed offset 0x%X", offset);
        guestError(where);
        return nullptr;
    }
    if (it->second.info->width != width) {
        std::snprintf(where, sizeof where, "%u-bit access to the %u-bit register %.*s", width, it->second.info->width,
                      static_cast<int>(it->second.info->name.size()), it->second.info->name.data());
        guestError(where);
    }
    return &it->second;
}

uint32_t RegisterBlock::read(uint32_t offset, uint32_t width)
{
    Slot* s = find(offset, width);
    if (s == nullptr) {
        return 0;
    }
    const uint32_t value = onRead(*s) & s->masks.readable;
    return width >= 32 ? value : value & ((1u << width) - 1u);
}

void RegisterBlock::write(uint32_t offset, uint32_t width, uint32_t value)
{
    Slot* s = find(offset, width);
    if (s == nullptr) {
        return;
    }
    const uint32_t previous = s->value;
    const RegisterMasks& m = s->masks;
    uint32_t next = (previous & ~m.writable) | (value & m.writable);
    next &= ~(value & m.writeOneClear);
    s->value = next;
    onWrite(*s, previous);
}

void RegisterBlock::reset()
{
    for (auto& [offset, s] : slots_) {
        s.value = s.info->reset;
    }
    onReset();
}

std::string RegisterBlock::describe(uint32_t offset, uint32_t changed, uint32_t value) const
{
    const auto it = slots_.find(offset);
    if (it == slots_.end()) {
        return "";
    }
    const Slot& s = it->second;
    std::string label = instance() + "." + std::string(s.info->name);
    if (s.info->count > 1) {
        label += "[" + std::to_string(s.index) + "]";
    }
    return describeFields(label, *s.info, changed, value);
}

RegisterBlock::Slot& RegisterBlock::slot(std::string_view reg, uint32_t index)
{
    return const_cast<Slot&>(static_cast<const RegisterBlock*>(this)->slot(reg, index));
}

const RegisterBlock::Slot& RegisterBlock::slot(std::string_view reg, uint32_t index) const
{
    const auto named = byName_.find(reg);
    if (named != byName_.end() && index < named->second->count) {
        const auto it = slots_.find(named->second->offset + index * (named->second->count > 1 ? 4 : 0));
        if (it != slots_.end()) {
            return it->second;
        }
    }
    throw std::out_of_range(instance() + " has no register " + std::string(reg));
}

uint32_t RegisterBlock::value(std::string_view reg, uint32_t index) const
{
    return slot(reg, index).value;
}

void RegisterBlock::setValue(std::string_view reg, uint32_t value, uint32_t index)
{
    slot(reg, index).value = value;
}

uint32_t RegisterBlock::field(std::string_view reg, uint32_t bit, uint32_t width, uint32_t index) const
{
    const uint32_t mask = static_cast<uint32_t>((uint64_t{1} << width) - 1);
    return (value(reg, index) >> bit) & mask;
}

void RegisterBlock::setField(std::string_view reg, uint32_t bit, uint32_t width, uint32_t fieldValue, uint32_t index)
{
    const uint32_t mask = static_cast<uint32_t>(((uint64_t{1} << width) - 1) << bit);
    Slot& s = slot(reg, index);
    s.value = (s.value & ~mask) | ((fieldValue << bit) & mask);
}

}  // namespace mulcon::model
