#include "device_description.h"

#include <array>
#include <cstdio>

namespace mulcon::model {
namespace {

#define MULCON_REGISTER_INFO(BLOCK, REG, OFFSET, WIDTH, RESET, COUNT)                                                  \
    RegisterInfo{blockNamed(#BLOCK), #BLOCK, #REG, OFFSET, WIDTH, RESET, COUNT},
constexpr RegisterInfo kRegisters[] = {QT21H6_REGISTERS(MULCON_REGISTER_INFO)};
#undef MULCON_REGISTER_INFO
static_assert(std::size(kRegisters) == kRegisterCount);

#define MULCON_FIELD_INFO(BLOCK, REG, FIELD, BIT, WIDTH, ACCESS) FieldInfo{field::BLOCK##_##REG##_##FIELD, #FIELD},
constexpr FieldInfo kFields[] = {QT21H6_FIELDS(MULCON_FIELD_INFO)};
#undef MULCON_FIELD_INFO

#define MULCON_INSTANCE_INFO(NAME, BLOCK, BASE, SIZE, GATE, IRQ)                                                       \
    InstanceInfo{#NAME, blockNamed(#BLOCK), MemoryRegion{BASE, SIZE}, field::GATE, irq::IRQ##_IRQn},
constexpr InstanceInfo kInstances[] = {QT21H6_INSTANCES(MULCON_INSTANCE_INFO)};
#undef MULCON_INSTANCE_INFO

constexpr std::array<RegisterMasks, kRegisterCount> kMasks = [] {
    std::array<RegisterMasks, kRegisterCount> all{};
    for (size_t i = 0; i < kRegisterCount; ++i) {
        all[i] = masksFor(static_cast<Reg>(i));
    }
    return all;
}();

} // namespace

const RegisterInfo& registerInfo(Reg reg)
{
    return kRegisters[static_cast<size_t>(reg)];
}

std::span<const RegisterInfo> allRegisters()
{
    return kRegisters;
}

std::span<const FieldInfo> allFields()
{
    return kFields;
}

std::span<const InstanceInfo> allInstances()
{
    return kInstances;
}

const InstanceInfo& instanceInfo(Instance instance)
{
    return kInstances[static_cast<size_t>(instance)];
}

uint32_t addressOf(Instance instance, Reg reg, uint32_t index)
{
    const RegisterInfo& info = registerInfo(reg);
    return instanceInfo(instance).region.base + info.offset + index * info.stride();
}

const RegisterInfo* findRegister(Block block, uint32_t offset, uint32_t* index)
{
    for (const RegisterInfo& reg : kRegisters) {
        if (reg.block != block || offset < reg.offset) {
            continue;
        }
        const uint32_t delta = offset - reg.offset;
        if (delta % reg.stride() == 0 && delta / reg.stride() < reg.count) {
            if (index != nullptr) {
                *index = delta / reg.stride();
            }
            return &reg;
        }
    }
    return nullptr;
}

const RegisterInfo* findRegister(Block block, std::string_view name)
{
    for (const RegisterInfo& reg : kRegisters) {
        if (reg.block == block && reg.name == name) {
            return &reg;
        }
    }
    return nullptr;
}

const RegisterMasks& masksOf(Reg reg)
{
    return kMasks[static_cast<size_t>(reg)];
}

std::string describeFields(std::string_view label, Reg reg, uint32_t changed, uint32_t value)
{
    std::string text;
    for (const FieldInfo& info : kFields) {
        if (info.handle.reg != reg || (info.mask() & changed) == 0) {
            continue;
        }
        char number[16];
        std::snprintf(number, sizeof number, "%u", info.handle.extract(value));
        if (!text.empty()) {
            text += ", ";
        }
        text.append(label).append(".").append(info.name).append("=").append(number);
    }
    return text;
}

} // namespace mulcon::model
