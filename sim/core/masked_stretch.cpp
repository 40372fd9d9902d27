#include "masked_stretch.h"

#include <algorithm>
#include <vector>

#include "thumb_decode.h"

namespace mulcon::sim {
namespace {

using thumb::Op;

constexpr size_t kMaxSteps = 4096; // instructions looked at over all ways, before giving up
constexpr uint32_t kAluCycles = 1;
constexpr uint32_t kLoadCycles = 2;
constexpr uint32_t kBranchCycles = 2;
constexpr int8_t kUnknown = -1;

// What a register holds against the start: its value there plus `delta`, or nothing known.
struct Value {
    int8_t base = kUnknown;
    uint32_t delta = 0;
};
Value plus(Value value, uint32_t amount)
{
    return value.base == kUnknown ? value : Value{value.base, value.delta + amount};
}

// One way through the code: where it is, how far it came, what the registers hold.
struct Way {
    uint32_t pc = 0;
    uint32_t instructions = 0;
    uint64_t cycles = 0;
    std::array<Value, 15> r{};
};

// Back at the start: some register differs from what it held there by a constant other than 0.
bool differs(const Way& way)
{
    for (size_t i = 0; i < way.r.size(); ++i) {
        if (way.r[i].base == static_cast<int8_t>(i) && way.r[i].delta != 0) {
            return true;
        }
    }
    return false;
}

// A data-processing operation that writes only `d` (and flags) with a value not tracked.
bool writesUntracked(Op op)
{
    switch (op) {
    case Op::LslImm:
    case Op::LsrImm:
    case Op::AsrImm:
    case Op::AddReg:
    case Op::SubReg:
    case Op::MovImm:
    case Op::And:
    case Op::Eor:
    case Op::LslReg:
    case Op::LsrReg:
    case Op::AsrReg:
    case Op::Adc:
    case Op::Sbc:
    case Op::RorReg:
    case Op::Rsb:
    case Op::Orr:
    case Op::Mul:
    case Op::Bic:
    case Op::Mvn:
    case Op::Sxth:
    case Op::Sxtb:
    case Op::Uxth:
    case Op::Uxtb:
    case Op::Rev:
    case Op::Rev16:
    case Op::Revsh:
    case Op::AddRdSp:
    case Op::Adr:
        return true;
    default:
        return false;
    }
}

bool writesNothing(Op op)
{
    return op == Op::CmpImm || op == Op::CmpReg || op == Op::Cmn || op == Op::Tst || op == Op::CmpHigh || op == Op::Nop;
}

bool conditionalBranch(Op op)
{
    return op >= Op::BEq && op <= Op::BLe;
}

} // namespace

uint64_t MaskedStretch::learn(uint32_t pc)
{
    Known& known = known_[(pc >> 1) % known_.size()];
    known = Known{pc, prove(pc)};
    return known.cycles;
}

// Each way, one instruction at a time, until it ends at CPSIE or at its count; anything the
// registers alone do not settle (a store, a load other than a flash literal, a branch through a
// register, a call, a system instruction) leaves the stretch unproven.
uint64_t MaskedStretch::prove(uint32_t start) const
{
    Way first{start, 0, 0, {}};
    for (size_t i = 0; i < first.r.size(); ++i) {
        first.r[i] = Value{static_cast<int8_t>(i), 0};
    }
    std::vector<Way> ways{first};
    uint64_t most = 0;
    size_t steps = 0;
    const auto read = [&](uint32_t address) {
        return static_cast<uint16_t>(flash_[address] | flash_[address + 1] << 8);
    };
    while (!ways.empty()) {
        Way way = ways.back();
        ways.pop_back();
        if (way.instructions == instructions_) {
            most = std::max(most, way.cycles);
            continue;
        }
        if (++steps > kMaxSteps || way.pc % 2 != 0 || uint64_t{way.pc} + 2 > flash_.size()) {
            return kUnproven;
        }
        const uint16_t half = read(way.pc);
        if (thumb::isWide(half)) {
            return kUnproven;
        }
        const thumb::Decoded d = thumb::decode(half, 0);
        uint32_t next = way.pc + 2;
        uint64_t cycles = kAluCycles;
        if (d.op == Op::Cps) {
            if (d.imm == 0) { // CPSIE: the waiting exception is taken here
                most = std::max(most, way.cycles + kAluCycles);
                continue;
            }
        } else if (d.op == Op::AddImm8 || d.op == Op::AddImm3) {
            way.r[d.d] = plus(way.r[d.n], d.imm);
        } else if (d.op == Op::SubImm8 || d.op == Op::SubImm3) {
            way.r[d.d] = plus(way.r[d.n], 0u - d.imm);
        } else if (d.op == Op::AddSp || d.op == Op::SubSp) {
            way.r[13] = plus(way.r[13], d.op == Op::AddSp ? d.imm : 0u - d.imm);
        } else if (d.op == Op::Movs) {
            way.r[d.d] = way.r[d.m];
        } else if (d.op == Op::MovHigh || d.op == Op::AddHigh) {
            if (d.d == 15) {
                return kUnproven; // a branch through a register
            }
            // A move from the PC or into the SP (its low bits cleared) is not tracked.
            const bool tracked = d.op == Op::MovHigh && d.m != 15 && d.d != 13;
            way.r[d.d] = tracked ? way.r[d.m] : Value{};
        } else if (d.op == Op::LdrLiteral) {
            const uint32_t address = ((way.pc + 4) & ~3u) + d.imm;
            if (uint64_t{address} + 4 > flash_.size()) {
                return kUnproven; // not a flash word: the bus
            }
            way.r[d.d] = Value{};
            cycles = kLoadCycles;
        } else if (conditionalBranch(d.op)) {
            Way taken = way;
            taken.pc = way.pc + 4 + d.imm;
            taken.instructions += 1;
            taken.cycles += kBranchCycles;
            if (taken.pc == start && !differs(taken)) {
                return kUnproven;
            }
            ways.push_back(taken);
        } else if (d.op == Op::B) {
            next = way.pc + 4 + d.imm;
            cycles = kBranchCycles;
        } else if (writesUntracked(d.op)) {
            way.r[d.d] = Value{};
        } else if (!writesNothing(d.op)) {
            return kUnproven;
        }
        way.pc = next;
        way.instructions += 1;
        way.cycles += cycles;
        if (way.pc == start && !differs(way)) {
            return kUnproven;
        }
        ways.push_back(way);
    }
    return most;
}

} // namespace mulcon::sim
