// The Thumb instruction set of ARMv6-M decoded once into an operation and its operands, so the
// core executes a decoded instruction without looking at its bits again.
#pragma once

#include <cstdint>

namespace mulcon::sim::thumb {

// Every operation, in the order of Op (the core builds its handler table from the same list).
#define MULCON_THUMB_OPS(X)                                                                                            \
    X(NotDecoded) /* a cache slot not decoded yet (or dropped after a write to its code) */                            \
    X(Refetch)    /* the slot after the end of flash or RAM: the code leaves the region */                             \
    /* Shift, add, subtract, move and compare (immediates) */                                                          \
    X(LslImm)                                                                                                          \
    X(LsrImm)                                                                                                          \
    X(AsrImm)                                                                                                          \
    X(Movs) /* MOVS Rd, Rm (LSLS #0): N and Z only */                                                                  \
    X(AddReg)                                                                                                          \
    X(SubReg)                                                                                                          \
    X(AddImm3)                                                                                                         \
    X(SubImm3)                                                                                                         \
    X(MovImm)                                                                                                          \
    X(CmpImm)                                                                                                          \
    X(AddImm8)                                                                                                         \
    X(SubImm8)                                                                                                         \
    /* Data processing on two low registers */                                                                         \
    X(And)                                                                                                             \
    X(Eor)                                                                                                             \
    X(LslReg)                                                                                                          \
    X(LsrReg)                                                                                                          \
    X(AsrReg)                                                                                                          \
    X(Adc)                                                                                                             \
    X(Sbc)                                                                                                             \
    X(RorReg)                                                                                                          \
    X(Tst)                                                                                                             \
    X(Rsb)                                                                                                             \
    X(CmpReg)                                                                                                          \
    X(Cmn)                                                                                                             \
    X(Orr)                                                                                                             \
    X(Mul)                                                                                                             \
    X(Bic)                                                                                                             \
    X(Mvn)                                                                                                             \
    /* Special data processing and branch and exchange (any register) */                                               \
    X(AddHigh)                                                                                                         \
    X(CmpHigh)                                                                                                         \
    X(MovHigh)                                                                                                         \
    X(Bx)                                                                                                              \
    X(Blx)                                                                                                             \
    /* Loads and stores */                                                                                             \
    X(LdrLiteral)                                                                                                      \
    X(LdrConst) /* an LDR (literal) of a flash word: the word in imm, the offset / 4 in m (see CpuCore) */             \
    X(StrReg)                                                                                                          \
    X(StrhReg)                                                                                                         \
    X(StrbReg)                                                                                                         \
    X(LdrsbReg)                                                                                                        \
    X(LdrReg)                                                                                                          \
    X(LdrhReg)                                                                                                         \
    X(LdrbReg)                                                                                                         \
    X(LdrshReg)                                                                                                        \
    X(StrImm)                                                                                                          \
    X(LdrImm)                                                                                                          \
    X(StrbImm)                                                                                                         \
    X(LdrbImm)                                                                                                         \
    X(StrhImm)                                                                                                         \
    X(LdrhImm)                                                                                                         \
    X(StrSp)                                                                                                           \
    X(LdrSp)                                                                                                           \
    X(Stm)                                                                                                             \
    X(Ldm)                                                                                                             \
    X(StmOne) /* an STM or LDM of one register (in d) */                                                               \
    X(LdmOne)                                                                                                          \
    X(Push)                                                                                                            \
    X(Pop)                                                                                                             \
    /* Address generation and SP adjustment */                                                                         \
    X(Adr)                                                                                                             \
    X(AddRdSp)                                                                                                         \
    X(AddSp)                                                                                                           \
    X(SubSp)                                                                                                           \
    /* Extend and reverse */                                                                                           \
    X(Sxth)                                                                                                            \
    X(Sxtb)                                                                                                            \
    X(Uxth)                                                                                                            \
    X(Uxtb)                                                                                                            \
    X(Rev)                                                                                                             \
    X(Rev16)                                                                                                           \
    X(Revsh)                                                                                                           \
    /* Branches */                                                                                                     \
    X(BEq) /* B<cond>, in the order of the condition codes */                                                          \
    X(BNe)                                                                                                             \
    X(BCs)                                                                                                             \
    X(BCc)                                                                                                             \
    X(BMi)                                                                                                             \
    X(BPl)                                                                                                             \
    X(BVs)                                                                                                             \
    X(BVc)                                                                                                             \
    X(BHi)                                                                                                             \
    X(BLs)                                                                                                             \
    X(BGe)                                                                                                             \
    X(BLt)                                                                                                             \
    X(BGt)                                                                                                             \
    X(BLe)                                                                                                             \
    X(B)                                                                                                               \
    X(Bl)                                                                                                              \
    /* A compare and the BEQ or BNE after it, the branch's imm8 in d (see fuse()) */                                   \
    X(CmpImmBEq)                                                                                                       \
    X(CmpImmBNe)                                                                                                       \
    X(CmpRegBEq)                                                                                                       \
    X(CmpRegBNe)                                                                                                       \
    /* System */                                                                                                       \
    X(Cps)                                                                                                             \
    X(Msr)                                                                                                             \
    X(Mrs)                                                                                                             \
    X(Barrier)                                                                                                         \
    X(Nop)                                                                                                             \
    X(Wfe)                                                                                                             \
    X(Wfi)                                                                                                             \
    X(Sev)                                                                                                             \
    X(Svc)                                                                                                             \
    X(Bkpt)                                                                                                            \
    X(Undefined)

enum class Op : uint8_t {
#define MULCON_THUMB_OP_ENUM(name) name,
    MULCON_THUMB_OPS(MULCON_THUMB_OP_ENUM)
#undef MULCON_THUMB_OP_ENUM
};

// d, n and m are register numbers (t is kept in d); `imm` the immediate, offset, register list,
// condition (B<cond>: cond in d) or special register number, ready to use. A register list's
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

// A CMP (immediate or register) followed by BEQ or BNE (`next`) as one operation, which a run can
// take as a pair; the compare keeps its operands, so it still runs alone. Anything else unchanged.
Decoded fuse(Decoded compare, uint16_t next);

} // namespace mulcon::sim::thumb
