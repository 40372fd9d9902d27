#include "thumb_decode.h"

namespace mulcon::sim::thumb {
namespace {

constexpr uint32_t bits(uint32_t value, unsigned high, unsigned low)
{
    return (value >> low) & ((1u << (high - low + 1)) - 1);
}

constexpr int32_t signExtend(uint32_t value, unsigned width)
{
    const uint32_t sign = 1u << (width - 1);
    return static_cast<int32_t>((value ^ sign) - sign);
}

Decoded make(Op op, uint32_t d = 0, uint32_t n = 0, uint32_t m = 0, uint32_t imm = 0)
{
    return Decoded{op, static_cast<uint8_t>(d), static_cast<uint8_t>(n), static_cast<uint8_t>(m), imm};
}

// LDM, STM, PUSH, POP: the base in n, the list in imm, how many registers it names in m.
Decoded transfer(Op op, uint32_t base, uint32_t list)
{
    uint32_t count = 0;
    for (uint32_t rest = list; rest != 0; rest &= rest - 1) {
        ++count;
    }
    if (count == 1 && (op == Op::Stm || op == Op::Ldm)) {
        // A single load or store with write-back.
        return make(op == Op::Stm ? Op::StmOne : Op::LdmOne, static_cast<uint32_t>(__builtin_ctz(list)), base, count,
                    list);
    }
    return make(op, 0, base, count, list);
}

// 00xxxx: shift (immediate), add, subtract, move and compare.
Decoded shiftAddSubtractMoveCompare(uint16_t h)
{
    const uint32_t rd = bits(h, 2, 0);
    const uint32_t rm = bits(h, 5, 3);
    const uint32_t imm5 = bits(h, 10, 6);
    switch (bits(h, 13, 11)) {
    case 0:
        return make(imm5 == 0 ? Op::Movs : Op::LslImm, rd, 0, rm, imm5);
    case 1:
        return make(Op::LsrImm, rd, 0, rm, imm5 == 0 ? 32 : imm5);
    case 2:
        return make(Op::AsrImm, rd, 0, rm, imm5 == 0 ? 32 : imm5);
    case 3: {
        const uint32_t third = bits(h, 8, 6);
        switch (bits(h, 10, 9)) {
        case 0:
            return make(Op::AddReg, rd, rm, third);
        case 1:
            return make(Op::SubReg, rd, rm, third);
        case 2:
            return make(Op::AddImm3, rd, rm, 0, third);
        default:
            return make(Op::SubImm3, rd, rm, 0, third);
        }
    }
    default:
        break;
    }
    const uint32_t rdn = bits(h, 10, 8);
    const uint32_t imm8 = bits(h, 7, 0);
    constexpr Op kImm8[] = {Op::MovImm, Op::CmpImm, Op::AddImm8, Op::SubImm8};
    return make(kImm8[bits(h, 12, 11)], rdn, rdn, 0, imm8);
}

// 010000: data processing, Rdn and Rm.
Decoded dataProcessing(uint16_t h)
{
    constexpr Op kOps[16] = {Op::And, Op::Eor, Op::LslReg, Op::LsrReg, Op::AsrReg, Op::Adc, Op::Sbc, Op::RorReg,
                             Op::Tst, Op::Rsb, Op::CmpReg, Op::Cmn,    Op::Orr,    Op::Mul, Op::Bic, Op::Mvn};
    const uint32_t rdn = bits(h, 2, 0);
    return make(kOps[bits(h, 9, 6)], rdn, rdn, bits(h, 5, 3));
}

// 010001: special data processing, branch and exchange.
Decoded specialDataBranch(uint16_t h)
{
    const uint32_t dn = (bits(h, 7, 7) << 3) | bits(h, 2, 0);
    const uint32_t rm = bits(h, 6, 3);
    switch (bits(h, 9, 8)) {
    case 0:
        return make(Op::AddHigh, dn, dn, rm);
    case 1:
        return make(Op::CmpHigh, 0, dn, rm);
    case 2:
        return make(Op::MovHigh, dn, 0, rm);
    default:
        return make(bits(h, 7, 7) != 0 ? Op::Blx : Op::Bx, 0, 0, rm);
    }
}

// 0101: load and store with a register offset.
Decoded loadStoreRegister(uint16_t h)
{
    constexpr Op kOps[8] = {Op::StrReg, Op::StrhReg, Op::StrbReg, Op::LdrsbReg,
                            Op::LdrReg, Op::LdrhReg, Op::LdrbReg, Op::LdrshReg};
    return make(kOps[bits(h, 11, 9)], bits(h, 2, 0), bits(h, 5, 3), bits(h, 8, 6));
}

// 1011: miscellaneous 16-bit instructions.
Decoded miscellaneous(uint16_t h)
{
    const uint32_t rd = bits(h, 2, 0);
    const uint32_t rm = bits(h, 5, 3);
    switch (bits(h, 11, 8)) {
    case 0x0:
        return make(bits(h, 7, 7) != 0 ? Op::SubSp : Op::AddSp, 13, 13, 0, bits(h, 6, 0) << 2);
    case 0x2: {
        constexpr Op kExtend[4] = {Op::Sxth, Op::Sxtb, Op::Uxth, Op::Uxtb};
        return make(kExtend[bits(h, 7, 6)], rd, 0, rm);
    }
    case 0x4:
    case 0x5:
        return transfer(Op::Push, 13, bits(h, 7, 0) | (bits(h, 8, 8) << 14));
    case 0x6:
        if (bits(h, 7, 5) == 0b011) {
            return make(Op::Cps, 0, 0, 0, bits(h, 4, 4));
        }
        break;
    case 0xA: {
        constexpr Op kReverse[4] = {Op::Rev, Op::Rev16, Op::Undefined, Op::Revsh};
        return make(kReverse[bits(h, 7, 6)], rd, 0, rm);
    }
    case 0xC:
    case 0xD:
        return transfer(Op::Pop, 13, bits(h, 7, 0) | (bits(h, 8, 8) << 15));
    case 0xE:
        return make(Op::Bkpt, 0, 0, 0, bits(h, 7, 0));
    case 0xF: {
        if (bits(h, 3, 0) != 0) {
            break; // IT: not in ARMv6-M
        }
        constexpr Op kHints[5] = {Op::Nop, Op::Nop, Op::Wfe, Op::Wfi, Op::Sev}; // NOP, YIELD, WFE, WFI, SEV
        const uint32_t hint = bits(h, 7, 4);
        return make(hint < 5 ? kHints[hint] : Op::Nop); // the other hints execute as NOP
    }
    default:
        break; // CBZ, CBNZ and the rest: not in ARMv6-M
    }
    return make(Op::Undefined);
}

// The 32-bit instructions of ARMv6-M: BL, MSR, MRS, DSB, DMB, ISB.
Decoded wide(uint16_t first, uint16_t second)
{
    if ((first & 0xF800u) == 0xF000u && (second & 0xD000u) == 0xD000u) {
        // BL: I1 = NOT(J1 EOR S), I2 = NOT(J2 EOR S), offset = S:I1:I2:imm10:imm11:'0'.
        const uint32_t s = bits(first, 10, 10);
        const uint32_t i1 = ~(bits(second, 13, 13) ^ s) & 1u;
        const uint32_t i2 = ~(bits(second, 11, 11) ^ s) & 1u;
        const uint32_t offset =
            (s << 24) | (i1 << 23) | (i2 << 22) | (bits(first, 9, 0) << 12) | (bits(second, 10, 0) << 1);
        return make(Op::Bl, 0, 0, 0, static_cast<uint32_t>(signExtend(offset, 25)));
    }
    if ((first & 0xF800u) == 0xF000u && (second & 0xD000u) == 0x8000u) {
        const uint32_t op1 = bits(first, 10, 4);
        if (op1 == 0b0111000 || op1 == 0b0111001) {
            return make(Op::Msr, 0, bits(first, 3, 0), 0, bits(second, 7, 0));
        }
        if (op1 == 0b0111011) {
            const uint32_t option = bits(second, 7, 4);
            if (option >= 4 && option <= 6) { // DSB, DMB, ISB
                return make(Op::Barrier);
            }
        }
        if (op1 == 0b0111110 || op1 == 0b0111111) {
            return make(Op::Mrs, bits(second, 11, 8), 0, 0, bits(second, 7, 0));
        }
    }
    return make(Op::Undefined);
}

} // namespace

Decoded decode(uint16_t h, uint16_t second)
{
    if (isWide(h)) {
        return wide(h, second);
    }
    switch (bits(h, 15, 12)) {
    case 0x0:
    case 0x1:
    case 0x2:
    case 0x3:
        return shiftAddSubtractMoveCompare(h);
    case 0x4:
        if (bits(h, 11, 10) == 0) {
            return dataProcessing(h);
        }
        if (bits(h, 11, 10) == 1) {
            return specialDataBranch(h);
        }
        return make(Op::LdrLiteral, bits(h, 10, 8), 15, 0, bits(h, 7, 0) << 2);
    case 0x5:
        return loadStoreRegister(h);
    case 0x6:
        return make(bits(h, 11, 11) != 0 ? Op::LdrImm : Op::StrImm, bits(h, 2, 0), bits(h, 5, 3), 0,
                    bits(h, 10, 6) << 2);
    case 0x7:
        return make(bits(h, 11, 11) != 0 ? Op::LdrbImm : Op::StrbImm, bits(h, 2, 0), bits(h, 5, 3), 0, bits(h, 10, 6));
    case 0x8:
        return make(bits(h, 11, 11) != 0 ? Op::LdrhImm : Op::StrhImm, bits(h, 2, 0), bits(h, 5, 3), 0,
                    bits(h, 10, 6) << 1);
    case 0x9:
        return make(bits(h, 11, 11) != 0 ? Op::LdrSp : Op::StrSp, bits(h, 10, 8), 13, 0, bits(h, 7, 0) << 2);
    case 0xA:
        return make(bits(h, 11, 11) != 0 ? Op::AddRdSp : Op::Adr, bits(h, 10, 8), 13, 0, bits(h, 7, 0) << 2);
    case 0xB:
        return miscellaneous(h);
    case 0xC:
        return transfer(bits(h, 11, 11) != 0 ? Op::Ldm : Op::Stm, bits(h, 10, 8), bits(h, 7, 0));
    case 0xD: {
        const uint32_t cond = bits(h, 11, 8);
        if (cond == 0xE) {
            return make(Op::Undefined); // UDF
        }
        if (cond == 0xF) {
            return make(Op::Svc, 0, 0, 0, bits(h, 7, 0));
        }
        return make(static_cast<Op>(static_cast<uint32_t>(Op::BEq) + cond), cond, 0, 0,
                    static_cast<uint32_t>(signExtend(bits(h, 7, 0) << 1, 9)));
    }
    default: // 0xE: B (the wide encodings went above)
        return make(Op::B, 0, 0, 0, static_cast<uint32_t>(signExtend(bits(h, 10, 0) << 1, 12)));
    }
}

Decoded fuse(Decoded compare, uint16_t next)
{
    const bool byImmediate = compare.op == Op::CmpImm;
    if ((!byImmediate && compare.op != Op::CmpReg) || (next & 0xFE00u) != 0xD000u) {
        return compare;
    }
    const bool notEqual = bits(next, 8, 8) != 0;
    compare.op = byImmediate ? (notEqual ? Op::CmpImmBNe : Op::CmpImmBEq) : (notEqual ? Op::CmpRegBNe : Op::CmpRegBEq);
    compare.d = static_cast<uint8_t>(bits(next, 7, 0));
    return compare;
}

} // namespace mulcon::sim::thumb
