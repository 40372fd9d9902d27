#include "register_block.h"

#include <cstdio>
#include <stdexcept>
#include <utility>

namespace mulcon::model {
const RegisterBlock::Layout& RegisterBlock::layoutOf(Block block)
{
    static const auto layouts = [] {
        std::array<Layout, kBlockCount> all;
        std::array<bool, kBlockCount> found{};
        for (const RegisterInfo& info : allRegisters()) {
            Layout& layout = all[static_cast<size_t>(info.block)];
            const Reg reg = idOf(info);
            if (!std::exchange(found[static_cast<size_t>(info.block)], true)) {
                layout.first = reg;
            }
            // The field table lists each block's registers together, so the ids of a block are dense.
            if (static_cast<size_t>(reg) - static_cast<size_t>(layout.first) != layout.registers++) {
                throw std::logic_error("registers of a block are not listed together");
            }
            const size_t slot = layout.locations.size();
            if (slot != kRegisterSlots[static_cast<size_t>(reg)]) {
                throw std::logic_error("a register's slot is not where the field table places it");
            }
            for (uint32_t i = 0; i < info.count; ++i) {
                const uint32_t offset = info.offset + i * info.stride();
                if (layout.byOffset.size() <= offset) {
                    layout.byOffset.resize(offset + 1, -1);
                }
                layout.byOffset[offset] = static_cast<int32_t>(layout.locations.size());
                layout.locations.push_back(Location{reg, i, slot + i, info.width, &masksOf(reg)});
            }
        }
        return all;
    }();
    return layouts[static_cast<size_t>(block)];
}

RegisterBlock::RegisterBlock(Instance instance)
    : Peripheral(std::string(instanceInfo(instance).name)), id_(instance), block_(instanceInfo(instance).block),
      layout_(&layoutOf(block_))
{
    resetValues();
}

void RegisterBlock::resetValues()
{
    for (const Location& where : layout_->locations) {
        values_[where.slot] = registerInfo(where.reg).reset;
    }
}

std::string RegisterBlock::label(const Location& where) const
{
    const RegisterInfo& info = registerInfo(where.reg);
    std::string text(info.name);
    if (info.count > 1) {
        text += '[';
        text += std::to_string(where.index);
        text += ']';
    }
    return text;
}

void RegisterBlock::reportAt(GuestErrorKind kind, const Location* where, uint32_t offset, uint32_t value,
                             std::string detail) const
{
    report(GuestError{kind, instance(), where != nullptr ? label(*where) : std::string(), offset, value, 0, 0,
                      std::move(detail)});
}

void RegisterBlock::guestError(const std::string& what) const
{
    reportAt(GuestErrorKind::Behaviour, accessed_ ? at(lastOffset_) : nullptr, lastOffset_, lastValue_, what);
}

void RegisterBlock::misplaced(const Location* where, uint32_t offset, uint32_t width, uint32_t value) const
{
    char detail[64];
    if (where == nullptr) {
        std::snprintf(detail, sizeof detail, "access to undescribed offset 0x%X", offset);
        reportAt(GuestErrorKind::UnmodelledRegister, nullptr, offset, value, detail);
        return;
    }
    std::snprintf(detail, sizeof detail, "%u-bit access to a %u-bit register", width, where->width);
    reportAt(GuestErrorKind::WrongWidth, where, offset, value, detail);
}

uint32_t RegisterBlock::read(uint32_t offset, uint32_t width)
{
    const Location* where = locate(offset, width, 0);
    if (where == nullptr) {
        return 0;
    }
    return readAt(*this, where->reg, where->index, where->slot, *where->masks, width);
}

RegisterBlock::DirectRead RegisterBlock::directRead(uint32_t offset, uint32_t width) const
{
    const Location* where = at(offset);
    return where != nullptr && where->width == width ? directReader(where->reg) : nullptr;
}

RegisterBlock::DirectWrite RegisterBlock::directWrite(uint32_t offset, uint32_t width) const
{
    const Location* where = at(offset);
    return where != nullptr && where->width == width ? directWriter(where->reg) : nullptr;
}

uint32_t RegisterBlock::peek(uint32_t offset, uint32_t width) const
{
    const Location* where = at(offset);
    if (where == nullptr) {
        return 0;
    }
    return present(where->reg, where->index) & where->masks->readable & widthMask(width);
}

void RegisterBlock::write(uint32_t offset, uint32_t width, uint32_t value)
{
    const Location* where = locate(offset, width, value);
    if (where == nullptr) {
        return;
    }
    writeAt(*this, where->reg, where->index, where->slot, *where->masks, offset, value);
}

void RegisterBlock::bitsOfNoField(uint32_t offset, uint32_t bits, uint32_t value) const
{
    char detail[64];
    std::snprintf(detail, sizeof detail, "bits 0x%X are of no field and ignored", bits);
    reportAt(GuestErrorKind::BitsOfNoField, at(offset), offset, value, detail);
}

void RegisterBlock::reset()
{
    resetValues();
    ++changes_;
    locked_.reset();
    onReset();
}

std::string RegisterBlock::describe(uint32_t offset, uint32_t changed, uint32_t value) const
{
    const Location* where = at(offset);
    if (where == nullptr) {
        return "";
    }
    return describeFields(instance() + "." + label(*where), where->reg, changed, value);
}

std::string RegisterBlock::registerName(uint32_t offset) const
{
    const Location* where = at(offset);
    return where != nullptr ? label(*where) : std::string();
}

Reg RegisterBlock::named(std::string_view reg, uint32_t index) const
{
    const RegisterInfo* info = findRegister(block_, reg);
    if (info == nullptr || index >= info->count) {
        throw std::out_of_range(instance() + " has no register " + std::string(reg));
    }
    return idOf(*info);
}

uint32_t RegisterBlock::field(std::string_view reg, uint32_t bit, uint32_t width, uint32_t index) const
{
    return (value(reg, index) >> bit) & widthMask(width);
}

void RegisterBlock::setField(std::string_view reg, uint32_t bit, uint32_t width, uint32_t fieldValue, uint32_t index)
{
    const uint32_t mask = widthMask(width) << bit;
    const Reg id = named(reg, index);
    setValue(id, (value(id, index) & ~mask) | ((fieldValue << bit) & mask), index);
}

} // namespace mulcon::model
