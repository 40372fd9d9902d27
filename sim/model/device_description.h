// The firmware's field table and topology table as typed data for the model: a register id per
// register, a field handle per field, an id per peripheral instance, the memory map and the
// exception names. Behaviour code names registers and fields only through these; strings are
// only for the trace, the debugger and tests that name a register.
#pragma once

#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

#include "QT21H6_fields.h"
#include "QT21H6_topology.h"

namespace mulcon::model {

// How the bits of a field behave on the bus.
enum class FieldAccess : uint8_t {
    RW,   // read and write
    RO,   // read only; writes ignored
    W1C,  // write 1 to clear, 0 leaves it
    W1S,  // write 1 to set, 0 leaves it
    WO,   // write only: reads 0, the write is an action and not stored
    COR,  // read only, cleared by a read
    ONCE, // read and write, but only the first write after reset takes effect
};

#define MULCON_REGISTER_ID(BLOCK, REG, OFFSET, WIDTH, RESET, COUNT) BLOCK##_##REG,
enum class Reg : uint16_t { QT21H6_REGISTERS(MULCON_REGISTER_ID) };
#undef MULCON_REGISTER_ID
#define MULCON_COUNT_ONE(...) +1
inline constexpr size_t kRegisterCount = 0 QT21H6_REGISTERS(MULCON_COUNT_ONE);
inline constexpr size_t kFieldCount = 0 QT21H6_FIELDS(MULCON_COUNT_ONE);
#undef MULCON_COUNT_ONE

// A register block as the field table groups them (PORT and LPUART serve every instance):
// Block::LPUART_ (the bare names are the device header's base-pointer macros).
#define MULCON_BLOCK_ID(BLOCK, X) BLOCK##_,
enum class Block : uint8_t { QT21H6_BLOCKS(MULCON_BLOCK_ID, ) };
#undef MULCON_BLOCK_ID

// The block of a record prefix as the tables spell it (the tables' block names reach here only as
// strings, where no macro can replace them).
consteval Block blockNamed(std::string_view name)
{
#define MULCON_BLOCK_NAME(BLOCK, X) #BLOCK,
    constexpr std::string_view kNames[] = {QT21H6_BLOCKS(MULCON_BLOCK_NAME, )};
#undef MULCON_BLOCK_NAME
    for (size_t i = 0; i < std::size(kNames); ++i) {
        if (kNames[i] == name) {
            return static_cast<Block>(i);
        }
    }
    throw "a register row names a block QT21H6_BLOCKS does not list";
}

struct RegisterInfo {
    Block block;
    std::string_view blockName; // record prefix: SIM, MCG, PORT, LPUART, ...
    std::string_view name;
    uint32_t offset;
    uint32_t width; // bits
    uint32_t reset;
    uint32_t count; // > 1 for arrays with a 4-byte stride

    uint32_t stride() const { return count > 1 ? 4 : width / 8; }
};

// A field handle: what behaviour code reads and writes through.
struct Field {
    Reg reg;
    uint8_t bit;
    uint8_t width; // 0 for "no field" (an instance without a clock gate)
    FieldAccess access;

    constexpr uint32_t mask() const
    {
        return width == 0 ? 0u : static_cast<uint32_t>(((uint64_t{1} << width) - 1) << bit);
    }
    constexpr uint32_t extract(uint32_t value) const { return (value & mask()) >> bit; }
    constexpr uint32_t insert(uint32_t value, uint32_t fieldValue) const
    {
        return (value & ~mask()) | ((fieldValue << bit) & mask());
    }
};

// Handles named as the device header names the field: field::LPUART_CTRL_TE.
namespace field {
#define MULCON_FIELD_HANDLE(BLOCK, REG, FIELD, BIT, WIDTH, ACCESS)                                                     \
    inline constexpr Field BLOCK##_##REG##_##FIELD{Reg::BLOCK##_##REG, BIT, WIDTH, FieldAccess::ACCESS};
QT21H6_FIELDS(MULCON_FIELD_HANDLE)
#undef MULCON_FIELD_HANDLE
inline constexpr Field NONE{Reg{}, 0, 0, FieldAccess::RW};
} // namespace field

struct FieldInfo {
    Field handle;
    std::string_view name;
    uint32_t bit() const { return handle.bit; }
    uint32_t width() const { return handle.width; }
    uint32_t mask() const { return handle.mask(); }
};

const RegisterInfo& registerInfo(Reg reg);
std::span<const RegisterInfo> allRegisters();
std::span<const FieldInfo> allFields();

// The register of `block` that covers `offset`, with the array index in `*index`; null if none.
const RegisterInfo* findRegister(Block block, uint32_t offset, uint32_t* index = nullptr);
// The register of `block` named `name`; null if none (for tests and tools that name registers).
const RegisterInfo* findRegister(Block block, std::string_view name);

inline Reg idOf(const RegisterInfo& info)
{
    return static_cast<Reg>(&info - allRegisters().data());
}

// Bits of a register by access kind, from its fields. Bits of no field are reserved: read as 0,
// writes ignored (and reported as a guest error).
struct RegisterMasks {
    uint32_t writable = 0; // RW and ONCE bits: a write stores them
    uint32_t readable = 0; // every kind but WO
    uint32_t writeOneClear = 0;
    uint32_t writeOneSet = 0;
    uint32_t clearOnRead = 0;
    uint32_t writeOnce = 0;
    uint32_t described = 0; // bits of any field
};
const RegisterMasks& masksOf(Reg reg);

// Every field's handle, in the field table's order.
#define MULCON_FIELD_HANDLE_OF(BLOCK, REG, FIELD, BIT, WIDTH, ACCESS) field::BLOCK##_##REG##_##FIELD,
inline constexpr Field kFieldHandles[] = {QT21H6_FIELDS(MULCON_FIELD_HANDLE_OF)};
#undef MULCON_FIELD_HANDLE_OF

// The masks of `reg` as a constant, for code that serves one register (masksOf() holds them all).
constexpr RegisterMasks masksFor(Reg reg)
{
    RegisterMasks masks;
    for (const Field& f : kFieldHandles) {
        if (f.reg != reg) {
            continue;
        }
        const uint32_t mask = f.mask();
        masks.described |= mask;
        if (f.access != FieldAccess::WO) {
            masks.readable |= mask;
        }
        switch (f.access) {
        case FieldAccess::RW:
            masks.writable |= mask;
            break;
        case FieldAccess::ONCE:
            masks.writable |= mask;
            masks.writeOnce |= mask;
            break;
        case FieldAccess::W1C:
            masks.writeOneClear |= mask;
            break;
        case FieldAccess::W1S:
            masks.writeOneSet |= mask;
            break;
        case FieldAccess::COR:
            masks.clearOnRead |= mask;
            break;
        case FieldAccess::RO:
        case FieldAccess::WO:
            break;
        }
    }
    return masks;
}

// Trace text of the fields of `reg` that `changed` touches, with their values in `value`:
// "LPUART0.STAT.OR=1" for the label "LPUART0.STAT".
std::string describeFields(std::string_view label, Reg reg, uint32_t changed, uint32_t value);

// ---- topology --------------------------------------------------------------------------------

struct MemoryRegion {
    uint32_t base;
    uint32_t size;
    constexpr uint32_t end() const { return base + size; } // one past the last byte
    constexpr bool contains(uint32_t address, uint32_t bytes = 1) const
    {
        return address >= base && bytes <= size && address - base <= size - bytes;
    }
};

// The memory map: memory::FLASH, SRAM, PERIPHERALS, BME (the decorated range), PPB.
namespace memory {
#define MULCON_MEMORY_REGION(NAME, BASE, SIZE) inline constexpr MemoryRegion NAME{BASE, SIZE};
QT21H6_MEMORY(MULCON_MEMORY_REGION)
#undef MULCON_MEMORY_REGION
} // namespace memory

// Interrupt numbers as the device header gives them (irq::LPUART0_IRQn = 12), irq::NONE_IRQn for an
// instance without one.
namespace irq {
inline constexpr int NONE_IRQn = -100;
#define MULCON_SYSTEM_IRQN(WORD, IRQN, HANDLER) inline constexpr int IRQN##_IRQn = (WORD)-16;
#define MULCON_RESERVED_IRQN(WORD)
#define MULCON_DEVICE_IRQN(NAME, IRQ) inline constexpr int NAME##_IRQn = (IRQ);
QT21H6_SYSTEM_VECTORS(MULCON_SYSTEM_IRQN, MULCON_RESERVED_IRQN)
QT21H6_INTERRUPTS(MULCON_DEVICE_IRQN)
#undef MULCON_DEVICE_IRQN
#undef MULCON_RESERVED_IRQN
#undef MULCON_SYSTEM_IRQN
} // namespace irq

// Instance::LPUART0_ (the bare names are the device header's base-pointer macros).
#define MULCON_INSTANCE_ID(NAME, BLOCK, BASE, SIZE, GATE, IRQ) NAME##_,
enum class Instance : uint8_t { QT21H6_INSTANCES(MULCON_INSTANCE_ID) };
#undef MULCON_INSTANCE_ID
#define MULCON_COUNT_ONE(...) +1
inline constexpr size_t kInstanceCount = 0 QT21H6_INSTANCES(MULCON_COUNT_ONE);
#undef MULCON_COUNT_ONE

struct InstanceInfo {
    std::string_view name;
    Block block;
    MemoryRegion region;
    Field gate; // field::NONE when always clocked
    int irq;    // irq::NONE_IRQn when the instance has no interrupt
};

// A signal's pin: pin::LPUART0_TX is pin 1 of PORTB with MUX 2.
struct PinFunction {
    Instance port;
    uint32_t pin;
    uint32_t mux;
};
namespace pin {
#define MULCON_PIN_FUNCTION(SIGNAL, PORT, PIN, MUX) inline constexpr PinFunction SIGNAL{Instance::PORT##_, PIN, MUX};
QT21H6_PIN_FUNCTIONS(MULCON_PIN_FUNCTION)
#undef MULCON_PIN_FUNCTION
} // namespace pin

std::span<const InstanceInfo> allInstances();
const InstanceInfo& instanceInfo(Instance instance);
// The bus address of register `reg` (element `index` of an array) of `instance`.
uint32_t addressOf(Instance instance, Reg reg, uint32_t index = 0);

} // namespace mulcon::model
