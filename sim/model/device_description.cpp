#include "device_description.h"

#include <array>
#include <cstdio>

#include "QT21H6_fields.h"

namespace mulcon::model {
namespace {

#define MULCON_REGISTER_INFO(BLOCK, REG, OFFSET, WIDTH, RESET, COUNT) \
    RegisterInfo{#BLOCK, #REG, OFFSET, WIDTH, RESET, COUNT},
constexpr RegisterInfo kRegisters[] = {QT21H6_REGISTERS(MULCON_REGISTER_INFO)};
#undef MULCON_REGISTER_INFO

#define MULCON_FIELD_INFO(BLOCK, REG, FIELD, BIT, WIDTH, ACCESS) \
    FieldInfo{#BLOCK, #REG, #FIELD, BIT, WIDTH, FieldAccess::ACCESS},
constexpr FieldInfo kFields[] = {QT21H6_FIELDS(MULCON_FIELD_INFO)};
#undef MULCON_FIELD_INFO

}  // namespace

std::span<const RegisterInfo> allRegisters()
{
    return kRegisters;
}

std::span<const FieldInfo> allFields()
{
    return kFields;
}

const RegisterInfo* findRegister(std::string_view block, uint32_t offset, uint32_t* index)
{
    for (const RegisterInfo& reg : kRegisters) {
        if (reg.block != block || offset < reg.offset) {
            continue;
        }
        const uint32_t delta = offset - reg.offset;
        const uint32_t stride = reg.count > 1 ? 4 : reg.width / 8;
        if (delta % stride == 0 && delta / stride < reg.count) {
            if (index != nullptr) {
                *index = delta / stride;
            }
            return &reg;
        }
    }
    return nullptr;
}

RegisterMasks masksOf(std::string_view block, std::string_view reg)
{
    RegisterMasks masks;
    for (const FieldInfo& field : kFields) {
        if (field.block != block || field.reg != reg) {
            continue;
        }
        const uint32_t mask = field.mask();
        switch (field.access) {
        case FieldAccess::RW:
            masks.writable |= mask;
            masks.readable |= mask;
            break;
        case FieldAccess::RO:
            masks.readOnly |= mask;
            masks.readable |= mask;
            break;
        case FieldAccess::W1C:
            masks.writeOneClear |= mask;
            masks.readable |= mask;
            break;
        case FieldAccess::WO:
            masks.writable |= mask;
            break;
        }
    }
    return masks;
}

std::string describeFields(std::string_view label, const RegisterInfo& reg, uint32_t changed, uint32_t value)
{
    std::string text;
    for (const FieldInfo& field : kFields) {
        if (field.block != reg.block || field.reg != reg.name || (field.mask() & changed) == 0) {
            continue;
        }
        char number[16];
        std::snprintf(number, sizeof number, "%u", (value & field.mask()) >> field.bit);
        if (!text.empty()) {
            text += ", ";
        }
        text.append(label).append(".").append(field.name).append("=").append(number);
    }
    return text;
}

}  // namespace mulcon::model
