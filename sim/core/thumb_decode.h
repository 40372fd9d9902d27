// The Thumb instruction set of ARMv6-M decoded once into an operation and its operands, so the
// core executes a decoded instruction without looking at its bits again.
#pragma once

#include <cstdint>

namespace mulcon::sim::thumb {

enum class Op : uint8_t {
    NotDecoded, // a cache slot not decoded yet (or dropped after a write to its code)
    // Shift, add, subtract, move and compare (immediates)
    LslImm,
    LsrImm,
    AsrImm,
    AddReg,
    SubReg,
    AddImm3,
    SubImm3,
    MovImm,
    CmpImm,
    AddImm8,
    SubImm8,
    // Data processing on two low registers
    And,
    Eor,
    LslReg,
    LsrReg,
    AsrReg,
    Adc,
    Sbc,
    RorReg,
    Tst,
    Rsb,
    CmpReg,
    Cmn,
    Orr,
    Mul,
    Bic,
    Mvn,
    // Special data processing and branch and exchange (any register)
    AddHigh,
    CmpHigh,
    MovHigh,
    Bx,
    Blx,
    // Loads and stores
    LdrLiteral,
    StrReg,
    StrhReg,
    StrbReg,
    LdrsbReg,
    LdrReg,
    LdrhReg,
    LdrbReg,
    LdrshReg,
    StrImm,
    LdrImm,
    StrbImm,
    LdrbImm,
    StrhImm,
    LdrhImm,
    StrSp,
    LdrSp,
    Stm,
    Ldm,
    Push,
    Pop,
    // Address generation and SP adjustment
    Adr,
    AddRdSp,
    AddSp,
    SubSp,
    // Extend and reverse
    Sxth,
    Sxtb,
    Uxth,
    Uxtb,
    Rev,
    Rev16,
    Revsh,
    // Branches
    BCond,
    B,
    Bl,
    // System
    Cps,
    Msr,
    Mrs,
    Barrier,
    Nop,
    Wfe,
    Wfi,
    Sev,
    Svc,
    Bkpt,
    Undefined,
};

// d, n and m are register numbers (t is kept in d); `imm` the immediate, offset, register list,
// condition (BCond: cond in d) or special register number, ready to use. A register list's
// instruction has the number of registers in m.
struct Decoded {
    Op op = Op::NotDecoded;
    uint8_t d = 0;
    uint8_t n = 0;
    uint8_t m = 0;
    uint32_t imm = 0;
};

// True when the instruction is 32 bits long, `first` being its first halfword.
inline bool isWide(uint16_t first)
{
    return (first & 0xF800u) >= 0xE800u;
}

// `second` is the halfword after `first`, used only when `first` starts a 32-bit instruction.
Decoded decode(uint16_t first, uint16_t second);

} // namespace mulcon::sim::thumb
