// Guest errors: what the firmware does that the chip does not take as meant, reported as QEMU logs
// them and never a stop of the run (unless the device is strict). The peripheral says what and where
// inside its block, the bus adds the address and program counter of the access, and the device
// reports each once per register and PC.
#pragma once

#include <cstdint>
#include <string>

namespace mulcon::model {

enum class GuestErrorKind : uint8_t {
    UnmodelledRegister, // an offset no register of the block covers
    WrongWidth,         // an access of a width the register does not take
    BitsOfNoField,      // a write that sets bits no field describes
    BfiTooWide,         // a BFI store whose data does not fit its field
    Behaviour,          // a use the peripheral's own rules reject (its text says which)
};

const char* guestErrorKindName(GuestErrorKind kind);

struct GuestError {
    GuestErrorKind kind;
    std::string instance; // "LPUART0"
    std::string reg;      // "STAT", "PCR[3]"; empty for an unmodelled register
    uint32_t offset = 0;  // inside the block
    uint32_t value = 0;   // the bus data of the access (0 for a read)
    // Set by the bus: the address the firmware used and the PC of the access (for a misuse found
    // at a timed event, such as a character arriving, those of the last access).
    uint32_t address = 0;
    uint32_t pc = 0;
    std::string detail; // what went wrong, in words

    // One line: "LPUART0.DATA: written with the transmitter disabled (0x40054000 = 0x41, PC 0x4A2)".
    std::string text() const;
};

} // namespace mulcon::model
