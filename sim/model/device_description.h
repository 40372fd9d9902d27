// The device description of the firmware's field table, as data: registers and fields by block,
// for the register files, the access rules and the trace names of the model.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace mulcon::model {

enum class FieldAccess : uint8_t { RW, RO, W1C, WO };

struct RegisterInfo {
    std::string_view block;  // record prefix: SIM, MCG, PORT, LPUART, ...
    std::string_view name;
    uint32_t offset;
    uint32_t width;  // bits
    uint32_t reset;
    uint32_t count;  // > 1 for arrays with a 4-byte stride
};

struct FieldInfo {
    std::string_view block;
    std::string_view reg;
    std::string_view name;
    uint32_t bit;
    uint32_t width;
    FieldAccess access;

    uint32_t mask() const { return static_cast<uint32_t>(((uint64_t{1} << width) - 1) << bit); }
};

std::span<const RegisterInfo> allRegisters();
std::span<const FieldInfo> allFields();

// The register of `block` that covers `offset`, with the array index in `*index`; null if none.
const RegisterInfo* findRegister(std::string_view block, uint32_t offset, uint32_t* index = nullptr);

// Bits of a register by access kind, from its fields. Bits of no field are reserved: read as 0,
// writes ignored.
struct RegisterMasks {
    uint32_t writable = 0;     // RW and WO bits
    uint32_t readable = 0;     // RW, RO and W1C bits
    uint32_t writeOneClear = 0;
    uint32_t readOnly = 0;
};
RegisterMasks masksOf(std::string_view block, std::string_view reg);

// Trace text of the fields of `reg` that `changed` touches, with their values in `value`:
// "LPUART0.STAT.OR=1" for the label "LPUART0.STAT".
std::string describeFields(std::string_view label, const RegisterInfo& reg, uint32_t changed, uint32_t value);

}  // namespace mulcon::model
