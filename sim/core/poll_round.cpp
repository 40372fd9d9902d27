#include "poll_round.h"

#include "thumb_decode.h"

namespace mulcon::sim {
namespace {

using thumb::Op;
constexpr uint32_t kN = PollRound::kN, kZ = PollRound::kZ, kC = PollRound::kC, kV = PollRound::kV;

constexpr uint64_t kMostInstructions = 16; // a wait's round is a handful
constexpr uint32_t kNz = kN | kZ;
constexpr uint32_t kNzcv = kN | kZ | kC | kV;

uint32_t reg(uint32_t number)
{
    return 1u << number;
}

// What one instruction reads and what it surely writes.
struct Access {
    bool known = false;
    uint32_t reads = 0;
    uint32_t writes = 0;
};

// The look: a load with an immediate or register offset.
Access look(const thumb::Decoded& d)
{
    switch (d.op) {
    case Op::LdrImm:
    case Op::LdrbImm:
    case Op::LdrhImm:
        return {true, reg(d.n), reg(d.d)};
    case Op::LdrReg:
    case Op::LdrhReg:
    case Op::LdrbReg:
    case Op::LdrsbReg:
    case Op::LdrshReg:
        return {true, reg(d.n) | reg(d.m), reg(d.d)};
    default:
        return {};
    }
}

// A one-cycle instruction of low registers and flags that does not branch.
Access step(const thumb::Decoded& d)
{
    switch (d.op) {
    case Op::Movs:
    case Op::Mvn:
        return {true, reg(d.m), reg(d.d) | kNz};
    case Op::LslImm: // a shift of 1 to 31: C is the last bit out
    case Op::LsrImm: // 1 to 32
    case Op::AsrImm:
        return {true, reg(d.m), reg(d.d) | kNz | kC};
    case Op::MovImm:
        return {true, 0, reg(d.d) | kNz};
    case Op::CmpImm:
        return {true, reg(d.n), kNzcv};
    case Op::AddImm3:
    case Op::SubImm3:
    case Op::AddImm8:
    case Op::SubImm8:
        return {true, reg(d.n), reg(d.d) | kNzcv};
    case Op::AddReg:
    case Op::SubReg:
        return {true, reg(d.n) | reg(d.m), reg(d.d) | kNzcv};
    case Op::And:
    case Op::Eor:
    case Op::Orr:
    case Op::Bic:
        return {true, reg(d.n) | reg(d.m), reg(d.d) | kNz};
    case Op::Tst:
        return {true, reg(d.n) | reg(d.m), kNz};
    case Op::CmpReg:
    case Op::Cmn:
        return {true, reg(d.n) | reg(d.m), kNzcv};
    case Op::Sxth:
    case Op::Sxtb:
    case Op::Uxth:
    case Op::Uxtb:
        return {true, reg(d.m), reg(d.d)};
    case Op::Nop:
        return {true, 0, 0};
    default:
        return {};
    }
}

// The flags a conditional branch reads, by its condition (EQ to LE).
uint32_t conditionFlags(Op op)
{
    constexpr uint32_t kByCondition[14] = {kZ, kZ,      kC,      kC,      kN,      kN,           kV,
                                           kV, kC | kZ, kC | kZ, kN | kV, kN | kV, kN | kZ | kV, kN | kZ | kV};
    return kByCondition[static_cast<uint32_t>(op) - static_cast<uint32_t>(Op::BEq)];
}

} // namespace

PollRound pollRound(std::span<const uint8_t> flash, uint32_t pc, uint64_t instructions)
{
    if (instructions < 2 || instructions > kMostInstructions || pc % 2 != 0 || pc + 2 * instructions > flash.size()) {
        return {};
    }
    uint32_t read = 0;    // before written
    uint32_t written = 0; // surely
    const auto take = [&](const Access& access) {
        read |= access.reads & ~written;
        written |= access.writes;
    };
    for (uint32_t i = 0; i < instructions; ++i) {
        const uint32_t at = pc + 2 * i;
        const auto half = static_cast<uint16_t>(flash[at] | flash[at + 1] << 8);
        if (thumb::isWide(half)) {
            return {};
        }
        const thumb::Decoded d = thumb::decode(half, 0);
        if (i + 1 == instructions) {
            const bool conditional = d.op >= Op::BEq && d.op <= Op::BLe;
            if ((!conditional && d.op != Op::B) || at + 4 + d.imm != pc) {
                return {};
            }
            take(Access{true, conditional ? conditionFlags(d.op) : 0, 0});
            return PollRound{true, written & ~read, at};
        }
        const Access access = i == 0 ? look(d) : step(d);
        if (!access.known) {
            return {};
        }
        take(access);
    }
    return {};
}

} // namespace mulcon::sim
