#include "cpu_core.h"
#include "compiled_bus_access.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "device_description.h"
#include "hex_text.h"

#define MULCON_INLINE __attribute__((always_inline))

namespace mulcon::sim {
namespace {

using thumb::Op;

// R0-R14 of two register files equal, word by word up to the first that differs (std::equal
// becomes a library call).
inline bool sameGeneralRegisters(const std::array<uint32_t, 16>& a, const std::array<uint32_t, 16>& b)
{
    for (size_t i = 0; i < 15; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// Cortex-M0+ cycles with zero wait states (the README's table).
constexpr uint32_t kAluCycles = 1;
constexpr uint32_t kBranchCycles = 2; // B, taken B<cond>, BX, BLX, MOV/ADD to PC
constexpr uint32_t kBlCycles = 3;
constexpr uint32_t kLoadStoreCycles = 2;
constexpr uint32_t kSystemCycles = 3; // MRS, MSR, DSB, DMB, ISB

constexpr uint32_t kDeviceBase = 0xA0000000u; // the architecture's Device and System regions: never executed

struct AddResult {
    uint32_t value;
    bool carry;
    bool overflow;
};

// AddWithCarry() of the architecture manual (elsewhere than on x86-64: the signed sum overflows
// when both operands have a sign the result lacks).
inline __attribute__((always_inline)) AddResult addWithCarry(uint32_t x, uint32_t y, bool carryIn)
{
#if defined(__x86_64__) && defined(__GCC_ASM_FLAG_OUTPUTS__)
    // The host's add with carry, the carry in made the host's by adding 255 to it.
    bool carry;
    bool overflow;
    asm("addb $0xFF, %[in]\n\tadcl %[y], %[x]"
        : [x] "+r"(x), [in] "+q"(carryIn), "=@ccc"(carry), "=@cco"(overflow)
        : [y] "rm"(y));
    return {x, carry, overflow};
#else
    const uint64_t unsignedSum = uint64_t{x} + y + (carryIn ? 1u : 0u);
    const auto result = static_cast<uint32_t>(unsignedSum);
    return {result, (unsignedSum >> 32) != 0, (((x ^ result) & (y ^ result)) >> 31) != 0};
#endif
}

// AddWithCarry(x, y, '0') and AddWithCarry(x, NOT(y), '1') (x - y, C set when nothing is borrowed)
// in the host's own add and subtract, whose flags give C and V at once (on x86-64 read from the one
// instruction: the compiler would compare again for C).
inline __attribute__((always_inline)) AddResult sum(uint32_t x, uint32_t y)
{
#if defined(__x86_64__) && defined(__GCC_ASM_FLAG_OUTPUTS__)
    bool carry;
    bool overflow;
    asm("addl %[y], %[x]" : [x] "+r"(x), "=@ccc"(carry), "=@cco"(overflow) : [y] "rm"(y));
    return {x, carry, overflow};
#else
    int32_t result;
    const bool overflow = __builtin_add_overflow(static_cast<int32_t>(x), static_cast<int32_t>(y), &result);
    return {static_cast<uint32_t>(result), static_cast<uint32_t>(result) < x, overflow};
#endif
}

inline __attribute__((always_inline)) AddResult difference(uint32_t x, uint32_t y)
{
#if defined(__x86_64__) && defined(__GCC_ASM_FLAG_OUTPUTS__)
    bool noBorrow;
    bool overflow;
    asm("subl %[y], %[x]" : [x] "+r"(x), "=@ccnc"(noBorrow), "=@cco"(overflow) : [y] "rm"(y));
    return {x, noBorrow, overflow};
#else
    int32_t result;
    const bool overflow = __builtin_sub_overflow(static_cast<int32_t>(x), static_cast<int32_t>(y), &result);
    return {static_cast<uint32_t>(result), x >= y, overflow};
#endif
}

enum class Shift : uint8_t { Lsl, Lsr, Asr, Ror };

// Shift_C() of the architecture manual, the carry updated in place; an amount of 0 leaves value and
// carry. Inlined: the shift type is then known in each instruction's case.
inline __attribute__((always_inline)) uint32_t shiftC(uint32_t value, Shift type, uint32_t amount, bool& carry)
{
    if (amount == 0) {
        return value;
    }
    switch (type) {
    case Shift::Lsl:
        if (amount >= 32) {
            carry = amount == 32 && (value & 1u) != 0;
            return 0;
        }
        carry = ((value >> (32 - amount)) & 1u) != 0;
        return value << amount;
    case Shift::Lsr:
        if (amount >= 32) {
            carry = amount == 32 && (value >> 31) != 0;
            return 0;
        }
        carry = ((value >> (amount - 1)) & 1u) != 0;
        return value >> amount;
    case Shift::Asr: {
        const auto signedValue = static_cast<int32_t>(value);
        if (amount >= 32) {
            carry = (value >> 31) != 0;
            return static_cast<uint32_t>(signedValue >> 31);
        }
        carry = ((value >> (amount - 1)) & 1u) != 0;
        return static_cast<uint32_t>(signedValue >> amount);
    }
    case Shift::Ror: {
        const uint32_t rotate = amount % 32;
        const uint32_t result = rotate == 0 ? value : (value >> rotate) | (value << (32 - rotate));
        carry = (result >> 31) != 0;
        return result;
    }
    }
    return value;
}

// Shift_C() for the immediate forms, whose amounts the decoder has made 1-31 (LSL; LSL #0 is MOVS)
// or 1-32 (LSR, ASR): a shift in 64 bits needs no test of the amount.
inline __attribute__((always_inline)) uint32_t shiftImmediateC(uint32_t value, Shift type, uint32_t amount, bool& carry)
{
#if defined(__x86_64__) && defined(__GCC_ASM_FLAG_OUTPUTS__)
    // On x86-64 the host's shift leaves the last bit out in its carry (LSR and ASR in 64 bits, as
    // 32 is a shift of 0 in 32).
    switch (type) {
    case Shift::Lsl:
        asm("shll %%cl, %[v]" : [v] "+r"(value), "=@ccc"(carry) : "c"(amount));
        return value;
    case Shift::Lsr: {
        uint64_t wide = value;
        asm("shrq %%cl, %[v]" : [v] "+r"(wide), "=@ccc"(carry) : "c"(amount));
        return static_cast<uint32_t>(wide);
    }
    case Shift::Asr: {
        int64_t wide = static_cast<int32_t>(value);
        asm("sarq %%cl, %[v]" : [v] "+r"(wide), "=@ccc"(carry) : "c"(amount));
        return static_cast<uint32_t>(wide);
    }
    case Shift::Ror:
        break;
    }
    return shiftC(value, type, amount, carry);
#else
    switch (type) {
    case Shift::Lsl: {
        const uint64_t wide = uint64_t{value} << amount;
        carry = ((wide >> 32) & 1u) != 0;
        return static_cast<uint32_t>(wide);
    }
    case Shift::Lsr:
        carry = ((uint64_t{value} >> (amount - 1)) & 1u) != 0;
        return static_cast<uint32_t>(uint64_t{value} >> amount);
    case Shift::Asr: {
        const int64_t wide = static_cast<int32_t>(value);
        carry = ((wide >> (amount - 1)) & 1) != 0;
        return static_cast<uint32_t>(wide >> amount);
    }
    case Shift::Ror:
        break;
    }
    return shiftC(value, type, amount, carry);
#endif
}

// The lowest register of a non-empty register list: the lists transfer from it upwards.
inline uint32_t lowestRegister(uint32_t list)
{
    return static_cast<uint32_t>(__builtin_ctz(list));
}

// The cycles of a straight instruction (see CpuCore::Decoded), 0 for one that ends a block: a
// branch or a write of the PC, the 32-bit instructions, anything that may end the run with an
// event other than a fault, and a slot with nothing decoded.
uint32_t straightCycles(const thumb::Decoded& decoded)
{
    switch (decoded.op) {
    case Op::LslImm:
    case Op::LsrImm:
    case Op::AsrImm:
    case Op::Movs:
    case Op::AddReg:
    case Op::SubReg:
    case Op::AddImm3:
    case Op::SubImm3:
    case Op::MovImm:
    case Op::CmpImm:
    case Op::AddImm8:
    case Op::SubImm8:
    case Op::And:
    case Op::Eor:
    case Op::LslReg:
    case Op::LsrReg:
    case Op::AsrReg:
    case Op::Adc:
    case Op::Sbc:
    case Op::RorReg:
    case Op::Tst:
    case Op::Rsb:
    case Op::CmpReg:
    case Op::Cmn:
    case Op::Orr:
    case Op::Mul:
    case Op::Bic:
    case Op::Mvn:
    case Op::CmpHigh:
    case Op::Adr:
    case Op::AddRdSp:
    case Op::AddSp:
    case Op::SubSp:
    case Op::Sxth:
    case Op::Sxtb:
    case Op::Uxth:
    case Op::Uxtb:
    case Op::Rev:
    case Op::Rev16:
    case Op::Revsh:
    case Op::Nop:
        return kAluCycles;
    case Op::AddHigh:
    case Op::MovHigh:
        return decoded.d == 15 ? 0 : kAluCycles;
    case Op::Stm:
    case Op::Ldm:
    case Op::Push:
        return 1 + decoded.m;
    case Op::Pop:
        return (decoded.imm & (1u << 15)) != 0 ? 0 : 1 + decoded.m;
    case Op::LdrLiteral:
    case Op::LdrConst:
    case Op::StrReg:
    case Op::StrhReg:
    case Op::StrbReg:
    case Op::LdrsbReg:
    case Op::LdrReg:
    case Op::LdrhReg:
    case Op::LdrbReg:
    case Op::LdrshReg:
    case Op::StrImm:
    case Op::LdrImm:
    case Op::StrbImm:
    case Op::LdrbImm:
    case Op::StrhImm:
    case Op::LdrhImm:
    case Op::StrSp:
    case Op::LdrSp:
    case Op::StmOne:
    case Op::LdmOne:
        return kLoadStoreCycles;
    default:
        return 0;
    }
}

// The cycles of a block's end that its block counts as its own: a fused compare's (the branch after
// it is the end).
uint32_t headCycles(const thumb::Decoded& decoded)
{
    return decoded.op >= Op::CmpImmBEq && decoded.op <= Op::CmpRegBNe ? kAluCycles : 0;
}

// What a straight load or store returns, inside the loop only, when a bus callback brought the run's
// limit before its block's end: the block ends after it.
constexpr auto kLeaveBlock = static_cast<CoreEvent>(0xFF);

bool executeNever(uint32_t address)
{
    return (address >= kPeripheralBase && address < kPeripheralEnd) || address >= kDeviceBase;
}

} // namespace

CpuCore::CpuCore(CoreMemory memory)
    : memory_(memory), flashCode_(new Decoded[memory.flash.size() / 2 + 1]),
      ramCode_(new Decoded[memory.ram.size() / 2 + 1])
{
    for (uint32_t shift = 0; shift < ramUnits_.size(); ++shift) {
        ramUnits_[shift] = memory.ram.size() >> shift;
    }
    codeFreeUnits_ = ramUnits_;
    loop<Loop::Plain, Pace::Blocks>(); // with no handlers known yet, they only tell them
    loop<Loop::Branches, Pace::Blocks>();
    for (size_t i = 0; i <= memory.flash.size() / 2; ++i) {
        flashCode_[i].pc = static_cast<uint32_t>(2 * i);
        setOp(flashCode_[i], Op::NotDecoded);
    }
    for (size_t i = 0; i <= memory.ram.size() / 2; ++i) {
        ramCode_[i].pc = memory.ramBase + static_cast<uint32_t>(2 * i);
        setOp(ramCode_[i], Op::NotDecoded);
    }
    // Code running off the end of its region goes back to the full fetch.
    setOp(flashCode_[memory.flash.size() / 2], Op::Refetch);
    setOp(ramCode_[memory.ram.size() / 2], Op::Refetch);
}

CpuCore::~CpuCore() = default;

// ---- Registers ----------------------------------------------------------------------------------

// MRS: the xPSR views (APSR, IPSR, EPSR reading as zero), the SPs, PRIMASK and CONTROL.
uint32_t CpuCore::readSpecial(uint32_t sysm) const
{
    if (sysm < 8) {
        uint32_t value = 0;
        if ((sysm & 1u) != 0) {
            value |= state_.ipsr;
        }
        if ((sysm & 4u) == 0) {
            value |= xpsr() & 0xF0000000u;
        }
        return value;
    }
    switch (sysm) {
    case 8:
        return reg(CoreRegister::Msp);
    case 9:
        return reg(CoreRegister::Psp);
    case 16:
        return state_.primask ? 1u : 0u;
    case 20:
        return state_.control;
    default:
        return 0;
    }
}

// Clearing PRIMASK with an exception pending lets it be taken after this instruction; observers
// are told every change at once.
CoreEvent CpuCore::primaskEvent(bool before) const
{
    const bool unmasked = before && !state_.primask;
    const bool told = observer_ != nullptr && before != state_.primask;
    return (unmasked && exceptionPending_) || told ? CoreEvent::PriorityChange : CoreEvent::None;
}

// MSR: the flags, the SPs, PRIMASK, CONTROL (privileged only but for the flags).
void CpuCore::writeSpecial(uint32_t sysm, uint32_t value)
{
    if (sysm < 8) {
        if ((sysm & 4u) == 0) {
            state_.n = (value >> 31) & 1u;
            state_.z = (value >> 30) & 1u;
            state_.c = (value >> 29) & 1u;
            state_.v = (value >> 28) & 1u;
        }
        return;
    }
    if (!privileged()) {
        return;
    }
    switch (sysm) {
    case 8:
        setReg(CoreRegister::Msp, value);
        break;
    case 9:
        setReg(CoreRegister::Psp, value);
        break;
    case 16:
        state_.primask = (value & 1u) != 0;
        break;
    case 20: {
        // SPSEL only changes in thread mode.
        const uint32_t spsel = state_.ipsr == 0 ? value & 2u : state_.control & 2u;
        setControl((value & 1u) | spsel);
        break;
    }
    default:
        break;
    }
}

// ---- Memory -------------------------------------------------------------------------------------

bool CpuCore::raise(FaultKind kind, uint32_t pc, uint32_t address, std::string cause)
{
    fault_ = CoreFault{kind, pc, address, std::move(cause)};
    return false;
}

// Out of line and cold: the handlers and the bus path that can fault so keep no text building of
// their own.
bool CpuCore::accessFault(FaultKind kind, uint32_t pc, uint32_t address, bool write)
{
    switch (kind) {
    case FaultKind::FlashWrite:
        return raise(kind, pc, address, "write to flash at " + hex(address));
    case FaultKind::Unmapped:
        return raise(kind, pc, address,
                     std::string(write ? "write to" : "read of") + " unmapped address " + hex(address));
    case FaultKind::BusError: {
        raise(kind, pc, address, std::move(busCause_));
        busCause_.clear();
        return false;
    }
    default:
        return raise(kind, pc, address, "unaligned data access");
    }
}

void CpuCore::dropRamCode(uint32_t offset, uint32_t length)
{
    if (!ramCodeDecoded() || length == 0) {
        return; // no RAM code decoded yet: nothing to drop (stacking and restores write RAM often)
    }
    // The halfword before may start a 32-bit instruction whose second half this is. The slot after
    // RAM's end stays the one that fetches again.
    const uint32_t first = offset / 2 == 0 ? 0 : offset / 2 - 1;
    const uint32_t last =
        std::min<uint32_t>((offset + length - 1) / 2, static_cast<uint32_t>(memory_.ram.size() / 2) - 1);
    for (uint32_t i = first; i <= last; ++i) {
        setOp(ramCode_[i], Op::NotDecoded);
    }
    if (ramCompiled_ != 0) {
        dropCompiled(&ramCode_[first], &ramCode_[last]);
    }
    if (offset == 0 && length >= memory_.ram.size()) {
        // No RAM code decoded any more (a restore): stores need not drop any, and compiled code may
        // hold the stores it left to the interpreter while there was.
        codeFreeUnits_ = ramUnits_;
        for (const uint32_t pc : refused_) {
            if (Decoded* slot = slotOf(pc); slot != nullptr && slot->native == nullptr) {
                slot->hits = compileAfter_; // a block that began with it: tried again
            }
        }
        refused_.clear();
    }
}

void CpuCore::codeChanged(uint32_t address, uint32_t length)
{
    forgetRepeatedRead();
    if (length == 0) {
        return;
    }
    // Only the part in flash: a restore changes the whole RAM.
    const uint64_t flashEnd = std::min<uint64_t>(uint64_t{address} + length, memory_.flash.size());
    for (uint64_t at = address; at < flashEnd; at += 2) {
        setOp(flashCode_[at / 2], Op::NotDecoded);
        if (at >= 2) {
            setOp(flashCode_[at / 2 - 1], Op::NotDecoded);
        }
    }
    if (flashEnd > address && compiled_.size() > ramCompiled_) {
        // Compiled code holds the folded literals of the instructions before too.
        const uint32_t from = address > kMaxLiteralReach ? (address - kMaxLiteralReach) / 2 : 0;
        dropCompiled(&flashCode_[from], &flashCode_[(flashEnd - 1) / 2]);
    }
    dropFoldedLiterals(address, length);
    const uint32_t offset = address - memory_.ramBase;
    if (offset < memory_.ram.size()) {
        dropRamCode(offset, std::min<uint32_t>(length, static_cast<uint32_t>(memory_.ram.size()) - offset));
    }
}

// A folded literal lies at most kMaxLiteralReach bytes after its instruction.
void CpuCore::dropFoldedLiterals(uint32_t address, uint32_t length)
{
    const uint64_t end = uint64_t{address} + length;
    if (address >= memory_.flash.size()) {
        return;
    }
    const uint32_t first = address > kMaxLiteralReach ? (address - kMaxLiteralReach) / 2 : 0;
    const uint64_t last = std::min<uint64_t>(end, memory_.flash.size()) / 2;
    for (uint64_t i = first; i < last; ++i) {
        Decoded& slot = flashCode_[i];
        if (slot.op != Op::LdrConst) {
            continue;
        }
        const uint32_t literal = literalAddress(slot.pc, 4u * slot.m);
        if (literal < end && address < literal + 4) {
            setOp(slot, Op::NotDecoded);
        }
    }
}

bool CpuCore::writeWord(uint32_t address, uint32_t value)
{
    const uint32_t offset = address - memory_.ramBase;
    if (address % 4 != 0 || offset >= memory_.ram.size()) {
        return false;
    }
    std::memcpy(memory_.ram.data() + offset, &value, 4);
    dropRamCode(offset, 4);
    return true;
}

bool CpuCore::readEachWord(uint32_t address, std::span<uint32_t> words) const
{
    for (uint32_t& word : words) {
        if (!readWord(address, word)) {
            return false;
        }
        address += 4;
    }
    return true;
}

bool CpuCore::writeEachWord(uint32_t address, std::span<const uint32_t> words)
{
    for (const uint32_t word : words) {
        if (!writeWord(address, word)) {
            return false;
        }
        address += 4;
    }
    return true;
}

// Until the instruction completes, cycles() holds its start (plus what a fast-forward skipped).
bool CpuCore::busAccess(uint32_t address, unsigned bytes, bool write, uint32_t& value, uint32_t ahead)
{
    state_.cycles += ahead;
    const bool ok = busAccessOn<CoreBus>(address, bytes, write, value);
    state_.cycles -= ahead;
    return ok;
}

void CpuCore::noteWatch(uint32_t address, unsigned bytes, bool write)
{
    for (const Watch& watch : watches_) {
        if ((write ? watch.write : watch.read) && address < watch.address + watch.length &&
            watch.address < address + bytes) {
            watchHit_ = true;
            watchAddress_ = address;
        }
    }
}

// log2 of an access's size.
template <unsigned Bytes> constexpr unsigned kUnitShift = Bytes == 4 ? 2 : Bytes == 2 ? 1 : 0;

// An access's offset in RAM in units of its size, rotated so that a misaligned or outside one lies
// above RAM's size in those units (ramUnits_).
template <unsigned Bytes> inline __attribute__((always_inline)) uint64_t ramUnit(uint32_t address, uint32_t ramBase)
{
    return std::rotr(address - ramBase, kUnitShift<Bytes>);
}

template <unsigned Bytes> inline __attribute__((always_inline)) uint32_t readBytes(const uint8_t* from)
{
    if constexpr (Bytes == 4) {
        uint32_t word;
        std::memcpy(&word, from, 4);
        return word;
    } else if constexpr (Bytes == 2) {
        uint16_t half;
        std::memcpy(&half, from, 2);
        return half;
    } else {
        return *from;
    }
}

template <unsigned Bytes> inline __attribute__((always_inline)) void writeBytes(uint8_t* to, uint32_t value)
{
    if constexpr (Bytes == 4) {
        std::memcpy(to, &value, 4);
    } else if constexpr (Bytes == 2) {
        const auto half = static_cast<uint16_t>(value);
        std::memcpy(to, &half, 2);
    } else {
        *to = static_cast<uint8_t>(value);
    }
}

// An aligned access in RAM first, in one test (see ramUnits_); then the alignment, flash and the bus.
template <bool Observed, unsigned Bytes>
inline __attribute__((always_inline)) CpuCore::Access CpuCore::load(const Decoded* at, uint32_t address,
                                                                    uint32_t& value)
{
    constexpr unsigned kShift = kUnitShift<Bytes>;
    if (const uint64_t unit = ramUnit<Bytes>(address, memory_.ramBase); unit < ramUnits_[kShift]) [[likely]] {
        if constexpr (Observed) {
            noteWatch(address, Bytes, false);
        }
        value = readBytes<Bytes>(memory_.ram.data() + unit * Bytes);
        return Access::Done;
    }
    if (Bytes > 1 && address % Bytes != 0) {
        accessFault(FaultKind::Unaligned, at->pc, address, false);
        return Access::Fault;
    }
    if constexpr (Observed) {
        noteWatch(address, Bytes, false);
    }
    if (address < memory_.flash.size()) {
        value = readBytes<Bytes>(memory_.flash.data() + address);
        return Access::Done;
    }
    return Access::Bus;
}

template <bool Observed, unsigned Bytes>
inline __attribute__((always_inline)) CpuCore::Access CpuCore::store(const Decoded* at, uint32_t address,
                                                                     uint32_t value)
{
    constexpr unsigned kShift = kUnitShift<Bytes>;
    if (const uint64_t unit = ramUnit<Bytes>(address, memory_.ramBase); unit < codeFreeUnits_[kShift]) [[likely]] {
        if constexpr (Observed) {
            noteWatch(address, Bytes, true);
        }
        ++state_.stores;
        writeBytes<Bytes>(memory_.ram.data() + unit * Bytes, value);
        return Access::Done;
    }
    if (Bytes > 1 && address % Bytes != 0) {
        accessFault(FaultKind::Unaligned, at->pc, address, false);
        return Access::Fault;
    }
    if constexpr (Observed) {
        noteWatch(address, Bytes, true);
    }
    ++state_.stores;
    if (const uint64_t unit = ramUnit<Bytes>(address, memory_.ramBase); unit < ramUnits_[kShift]) {
        writeBytes<Bytes>(memory_.ram.data() + unit * Bytes, value);
        dropRamCode(address - memory_.ramBase, Bytes);
        return Access::Done;
    }
    if (address < memory_.flash.size()) {
        accessFault(FaultKind::FlashWrite, at->pc, address, true);
        return Access::Fault;
    }
    return Access::Bus;
}

// ---- Fetch and decode ---------------------------------------------------------------------------

inline CpuCore::Decoded* CpuCore::slotOf(uint32_t pc)
{
    // Both caches exist from the constructor on: the runs then test a slot for null only outside them.
    Decoded* const flash = flashCode_.get();
    Decoded* const ram = ramCode_.get();
    if (flash == nullptr || ram == nullptr) {
        __builtin_unreachable();
    }
    if (pc < memory_.flash.size()) {
        return flash + pc / 2;
    }
    if (pc - memory_.ramBase < memory_.ram.size()) {
        return ram + (pc - memory_.ramBase) / 2;
    }
    return nullptr;
}

inline CpuCore::Decoded* CpuCore::decoded(uint32_t pc)
{
    Decoded* slot = slotOf(pc);
    return slot != nullptr && slot->op != Op::NotDecoded && state_.thumb ? slot : nullptr;
}

inline CpuCore::Decoded* CpuCore::fetch(uint32_t pc)
{
    Decoded* slot = decoded(pc);
    return slot != nullptr ? slot : decodeAt(pc, slotOf(pc));
}

// An LDR (literal) of a word in flash loads a constant: flash changes only through the host, and
// codeChanged() then drops the slots whose word it changed. The offset stays in m for the observed
// run, which makes the load itself (a watchpoint sees it).
thumb::Decoded CpuCore::foldLiteral(uint32_t pc, thumb::Decoded decoded) const
{
    const uint32_t address = literalAddress(pc, decoded.imm);
    if (decoded.op != Op::LdrLiteral || uint64_t{address} + 4 > memory_.flash.size()) {
        return decoded;
    }
    decoded.op = Op::LdrConst;
    decoded.m = static_cast<uint8_t>(decoded.imm / 4);
    std::memcpy(&decoded.imm, memory_.flash.data() + address, 4);
    return decoded;
}

// The bytes from `pc`'s slot (at `offset` in its region, `left` bytes before the region's end) to
// its direct branch's target's slot, where that lies in the region, else kFar. The targets as the
// runs compute them: B, B<cond> and BL from their own PC, a fused compare's from its branch's.
int32_t CpuCore::nearTarget(uint32_t pc, const thumb::Decoded& decoded, uint32_t offset, size_t left)
{
    uint32_t target = 0;
    if ((decoded.op >= Op::BEq && decoded.op <= Op::Bl)) {
        target = pc + 4 + decoded.imm;
    } else if (decoded.op >= Op::CmpImmBEq && decoded.op <= Op::CmpRegBNe) {
        target = pc + 2 + 4 + static_cast<uint32_t>(static_cast<int8_t>(decoded.d)) * 2;
    } else {
        return kFar;
    }
    const int64_t ahead = static_cast<int64_t>(static_cast<int32_t>(target - pc));
    const bool inRegion = ahead >= -static_cast<int64_t>(offset) && ahead < static_cast<int64_t>(left);
    return inRegion ? static_cast<int32_t>(ahead / 2 * static_cast<int64_t>(sizeof(Decoded))) : kFar;
}

// The fetch of an instruction not decoded yet, or one that faults.
CpuCore::Decoded* CpuCore::decodeAt(uint32_t pc, Decoded* slot)
{
    if (!state_.thumb) {
        raise(FaultKind::InvalidState, pc, pc, "execution in ARM state (a branch to an address with bit 0 clear)");
        return nullptr;
    }
    if (slot == nullptr) {
        if (executeNever(pc)) {
            raise(FaultKind::NoExecute, pc, pc, "instruction fetch from " + hex(pc) + ", which holds no code");
        } else {
            raise(FaultKind::Unmapped, pc, pc, "instruction fetch from unmapped address " + hex(pc));
        }
        return nullptr;
    }
    const bool inRam = pc - memory_.ramBase < memory_.ram.size();
    const uint8_t* bytes = inRam ? memory_.ram.data() + (pc - memory_.ramBase) : memory_.flash.data() + pc;
    const size_t left = inRam ? memory_.ram.size() - (pc - memory_.ramBase) : memory_.flash.size() - pc;
    const uint16_t first = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    uint16_t second = 0;
    if (thumb::isWide(first)) {
        if (left < 4) {
            raise(FaultKind::Unmapped, pc, pc + 2, "instruction fetch from unmapped address " + hex(pc + 2));
            return nullptr;
        }
        second = static_cast<uint16_t>(bytes[2] | (bytes[3] << 8));
    }
    thumb::Decoded decoded = thumb::decode(first, second);
    const uint32_t offset = inRam ? pc - memory_.ramBase : pc;
    if (left >= 4) {
        // A write to the halfword after drops this slot too (as for a 32-bit instruction). Fused only
        // with a target in the region: the pair then branches to its slot with no test.
        const thumb::Decoded fused = thumb::fuse(decoded, static_cast<uint16_t>(bytes[2] | (bytes[3] << 8)));
        decoded = nearTarget(pc, fused, offset, left) != kFar ? fused : decoded;
    }
    if (!inRam) {
        decoded = foldLiteral(pc, decoded);
    }
    static_cast<thumb::Decoded&>(*slot) = decoded;
    setOp(*slot, decoded.op);
    slot->target = nearTarget(pc, decoded, offset, left);
    chainBlock(inRam ? ramCode_.get() : flashCode_.get(), slot);
    codeFreeUnits_ = inRam ? std::array<uint64_t, 3>{} : codeFreeUnits_;
    return slot;
}

// Straight instructions are 16 bits: a slot's block goes on at the slot after it. The slots before
// `slot` change as far back as their figures passed through it.
void CpuCore::chainBlock(Decoded* first, Decoded* slot)
{
    for (Decoded* at = slot;; --at) {
        const uint32_t cycles = at->op == Op::NotDecoded ? 0 : straightCycles(*at);
        const uint32_t toEnd = cycles == 0 ? headCycles(*at) : cycles + at[1].toEnd;
        const uint32_t lagToEnd = cycles == 0 ? 0 : cycles - 1 + at[1].lagToEnd;
        if (at != slot && (cycles == 0 || (at->toEnd == toEnd && at->lagToEnd == lagToEnd))) {
            return;
        }
        at->toEnd = toEnd;
        at->lagToEnd = lagToEnd;
        if (at == first) {
            return;
        }
    }
}

// ---- Compiled blocks ----------------------------------------------------------------------------

NativeTarget CpuCore::nativeTarget()
{
    const auto field = [](const Decoded& slot, const void* member) {
        return static_cast<size_t>(static_cast<const char*>(member) - reinterpret_cast<const char*>(&slot));
    };
    const Decoded& slot = ramCode_[0];
    NativeTarget target;
    target.registers = state_.r.data();
    target.stores = &state_.stores;
    target.codeFreeUnits = codeFreeUnits_.data();
    target.limit = &stopAt_;
    target.repeatedAddress = &repeated_.address;
    target.repeatedBytes = &repeated_.bytes;
    target.repeatedPc = &repeated_.pc;
    target.repeatedValue = &repeated_.value;
    target.repeatedUntil = &repeated_.until;
    target.ram = memory_.ram.data();
    target.ramBase = memory_.ramBase;
    target.ramSize = static_cast<uint32_t>(memory_.ram.size());
    target.flash = memory_.flash.data();
    target.flashSize = static_cast<uint32_t>(memory_.flash.size());
    const CoreBus::CompiledAccess own = memory_.bus != nullptr ? memory_.bus->compiledAccess() : nullptr;
    target.bus = own != nullptr ? own : &CpuCore::compiledBusAccess;
    target.taken = &CpuCore::tellTaken;
    target.context = this;
    target.toEndField = field(slot, &slot.toEnd);
    target.lagToEndField = field(slot, &slot.lagToEnd);
    target.nativeField = field(slot, &slot.native);
    target.flashSlots = reinterpret_cast<uintptr_t>(flashCode_.get());
    target.ramSlots = reinterpret_cast<uintptr_t>(ramCode_.get());
    target.slotBytes = sizeof(Decoded);
    target.primask = &state_.primask;
    target.exceptionPending = &exceptionPending_;
    target.observer = &observer_;
    target.ipsr = &state_.ipsr;
    target.control = &state_.control;
    return target;
}

// As the branch-telling run's taken branches tell.
void CpuCore::tellTaken(void* core, uint32_t from, uint32_t to, uint32_t kind)
{
    auto* self = static_cast<CpuCore*>(core);
    if (self->branchCounts_.counters != nullptr) {
        self->branchCounts_.count(from, to);
    }
    if (self->branchObserver_ != nullptr) {
        self->branchObserver_->branchTaken(from, to, static_cast<BranchKind>(kind));
    }
}

uint64_t CpuCore::compiledBusAccess(void* core, uintptr_t slot, uint32_t address, uint32_t value, uint32_t how)
{
    return compiledBusAccessOn<CoreBus>(core, slot, address, value, how);
}

// The straight instructions from `first` the compiler covers and the block's end, compiled when it
// is a direct branch to a slot found at decoding.
BlockPlan CpuCore::planBlock(Decoded* first) const
{
    const auto instruction = [](const Decoded& slot) {
        return BlockInstruction{static_cast<const thumb::Decoded&>(slot), slot.pc, reinterpret_cast<uintptr_t>(&slot)};
    };
    BlockPlan plan;
    plan.first = reinterpret_cast<uintptr_t>(first);
    plan.toEnd = first->toEnd;
    plan.lagToEnd = first->lagToEnd;
    Decoded* at = first;
    for (; straightCycles(*at) != 0 && BlockCompiler::covers(*at) && !refused_.contains(at->pc) &&
           plan.straight.size() < kMaxCompiledInstructions;
         ++at) {
        plan.straight.push_back(instruction(*at));
    }
    plan.end = instruction(*at);
    const bool branch = BlockCompiler::branchCompiled(at->op) && at->target != kFar;
    plan.endCompiled =
        straightCycles(*at) == 0 && (branch || BlockCompiler::indirectCompiled(*at) || at->op == Op::Cps);
    plan.next = reinterpret_cast<uintptr_t>(at + 1); // after a CPS
    // Only the branch-telling run tells, and it is the run whenever counts or an observer of
    // branches are set (their change flushes the compiled code).
    plan.telling = branchCounts_.counters != nullptr || branchObserver_ != nullptr;
    if (branchCounts_.counters != nullptr && branchObserver_ == nullptr) {
        plan.counters = branchCounts_.counters;
        plan.mask = branchCounts_.mask;
    }
    if (plan.endCompiled && branch) {
        const bool fused = at->op >= Op::CmpImmBEq;
        plan.next = reinterpret_cast<uintptr_t>(at + (fused || at->op == Op::Bl ? 2 : 1));
        plan.target = reinterpret_cast<uintptr_t>(at) + static_cast<uintptr_t>(static_cast<intptr_t>(at->target));
        plan.branchPc = fused ? at->pc + 2 : at->pc;
        plan.targetPc =
            fused ? plan.branchPc + 4 + static_cast<uint32_t>(static_cast<int8_t>(at->d)) * 2 : at->pc + 4 + at->imm;
        if (plan.counters != nullptr) {
            plan.counter = &plan.counters[BranchCounts::hash(plan.branchPc, plan.targetPc) & plan.mask];
        }
    }
    return plan;
}

// The block from `first` and, in flash, the blocks its compiled branches go on at while they end in
// compiled branches too (decoded whole, so that their figures stay), each not taken yet: the way
// past a conditional branch, the target of B and BL. Only blocks that ran often go along (compiled
// already, or entered a quarter of the entries that compile one): compiling costs the host more
// than running a cold block interpreted.
std::vector<BlockPlan> CpuCore::planTrace(Decoded* first) const
{
    std::vector<BlockPlan> trace{planBlock(first)};
    size_t instructions = trace.back().straight.size() + 1;
    while (first->pc < memory_.flash.size() && trace.size() < kMaxTraceBlocks) {
        const BlockPlan& last = trace.back();
        const Op op = last.end.decoded.op;
        const bool conditional = (op >= Op::BEq && op <= Op::BLe) || (op >= Op::CmpImmBEq && op <= Op::CmpRegBNe);
        if (!last.endCompiled || !(conditional || op == Op::B || op == Op::Bl)) {
            break;
        }
        auto* next = reinterpret_cast<Decoded*>(conditional ? last.next : last.target);
        const bool inTrace = std::any_of(trace.begin(), trace.end(),
                                         [&](const BlockPlan& plan) { return plan.first == uintptr_t(next); });
        const bool warm = next->native != nullptr || uint64_t{next->hits} + compileAfter_ / 4 < compileAfter_;
        if (next->op == Op::NotDecoded || inTrace || !warm) {
            break;
        }
        BlockPlan plan = planBlock(next);
        instructions += plan.straight.size() + 1;
        if (!plan.endCompiled || instructions > kMaxTraceInstructions) {
            break;
        }
        trace.push_back(std::move(plan));
    }
    return trace;
}

void CpuCore::compileBlock(Decoded* first)
{
    first->hits = kNeverCompile; // until it is decoded again
    if (compileAfter_ == kNeverCompile || !BlockCompiler::available() || first->native != nullptr) {
        return;
    }
    // Entering and leaving compiled code costs about as much as interpreting a few instructions: a
    // block that leaves it at its end must be long to pay for that (at a threshold of 0, for tests,
    // every block is compiled that can be).
    const std::vector<BlockPlan> trace = planTrace(first);
    const BlockPlan& plan = trace.front();
    const bool pays = plan.endCompiled || plan.straight.size() >= kLongBlock;
    if (plan.straight.empty() && !plan.endCompiled) {
        return;
    }
    if (!pays && compileAfter_ != 0) {
        return;
    }
    const uint8_t* code = nullptr;
    try {
        if (compiler_ == nullptr) {
            compiler_ = std::make_unique<BlockCompiler>(nativeTarget(), codeBytes_);
        }
        size_t instructions = 0;
        for (const BlockPlan& block : trace) {
            instructions += block.straight.size();
        }
        if (!compiler_->fits(trace.size(), instructions)) {
            flushCompiled();
            if (compiler_ == nullptr || !compiler_->fits(trace.size(), instructions)) {
                return; // larger than the whole buffer
            }
        }
        code = compiler_->compile(trace);
    } catch (const std::exception&) {
        stopCompiling();
        return;
    }
    first->native = code;
    first->handler = plainHandlers_[kNativeHandler];
    first->branchHandler = branchHandlers_[kNativeHandler];
    CompiledBlock block{first, first, first};
    for (const BlockPlan& part : trace) {
        const auto* from = reinterpret_cast<const Decoded*>(part.first);
        const Decoded* last = from + part.straight.size();
        last += part.endCompiled && last->op >= Op::CmpImmBEq ? 1 : 0;
        block.low = std::min(block.low, from);
        block.high = std::max(block.high, last);
    }
    compiled_.push_back(block);
    ramCompiled_ += first->pc - memory_.ramBase < memory_.ram.size() ? 1 : 0;
}

// A store the compiled code left because RAM there holds decoded code does so every time in the
// common case (code running from RAM beside its data): its blocks are compiled again ending before it.
void CpuCore::refuseCompiled(Decoded* at)
{
    refused_.insert(at->pc);
    dropCompiled(at, at);
}

void CpuCore::dropCompiled(const Decoded* from, const Decoded* to)
{
    // Flash's and RAM's slots are apart: a range of one region meets no block of the other.
    const auto address = [](const Decoded* slot) { return reinterpret_cast<uintptr_t>(slot); };
    bool flash = false;
    std::erase_if(compiled_, [&](const CompiledBlock& block) {
        if (address(block.low) > address(to) || address(block.high) < address(from)) {
            return false;
        }
        setOp(*block.first, block.first->op);
        const bool inRam = block.first->pc - memory_.ramBase < memory_.ram.size();
        ramCompiled_ -= inRam ? 1 : 0;
        flash = flash || !inRam;
        ++compiledDrops_;
        return true;
    });
    if (flash) {
        flushCompiled(); // compiled code jumps straight into flash's traces: none outlives one dropped
    }
}

void CpuCore::unlinkCompiled()
{
    for (const CompiledBlock& block : compiled_) {
        setOp(*block.first, block.first->op);
    }
    compiled_.clear();
    ramCompiled_ = 0;
    ++compiledDrops_;
}

void CpuCore::flushCompiled()
{
    unlinkCompiled();
    if (inCompiledBus_) {
        return; // compiled code waits beneath the bus callback: its buffer stays until the next flush
    }
    try {
        compiler_->flush();
    } catch (const std::exception&) {
        stopCompiling();
    }
    ++codeFlushes_;
}

// The host refused the code buffer or a change of its protection: everything is interpreted from
// here on.
void CpuCore::stopCompiling()
{
    unlinkCompiled();
    compiler_.reset();
    compileAfter_ = kNeverCompile;
}

void CpuCore::setCodeBytes(size_t bytes)
{
    unlinkCompiled();
    compiler_.reset();
    codeBytes_ = bytes;
}

// ---- Execution ----------------------------------------------------------------------------------

void CpuCore::limitRun(uint64_t until)
{
    if (until < stopAt_.load(std::memory_order_relaxed)) {
        stopAt_.store(until, std::memory_order_relaxed);
    }
}

void CpuCore::setObserver(CoreObserver* observer)
{
    observer_ = observer;
    instructionObserver_ = observer != nullptr && observer->wantsInstructions() ? observer : nullptr;
    CoreObserver* const branches = observer != nullptr && observer->wantsBranches() ? observer : nullptr;
    if (branches != branchObserver_ && compiler_ != nullptr) {
        flushCompiled(); // compiled code counts branches in place only with no observer of them
    }
    branchObserver_ = branches;
    chooseLoop();
}

void CpuCore::setBranchCounts(const BranchCounts* counts)
{
    BranchCounts next = counts != nullptr ? *counts : BranchCounts{};
    if (next.first == nullptr) {
        next.first = &BranchCounts::tellNoOne; // a table given without one: its counts are told no one
    }
    if ((next.counters != branchCounts_.counters || next.mask != branchCounts_.mask) && compiler_ != nullptr) {
        flushCompiled(); // compiled code holds its branches' counters
    }
    branchCounts_ = next;
    chooseLoop();
}

void CpuCore::fastForward(uint64_t cycles, uint64_t instructions)
{
    state_.cycles += cycles;
    state_.instructions += instructions;
    if (observer_ != nullptr) {
        observer_->loopSkipped(state_.r[15], cycles, instructions);
    }
}

void CpuCore::requestStop()
{
    stopRequested_.store(true);
    stopAt_.store(0, std::memory_order_relaxed);
}

// Breakpoints, watchpoints and observers that want every instruction take the slow loop; an
// observer of taken branches alone, or branch counts, keeps the fast one.
// Kept at hand: a single step pays for the choice every time.
void CpuCore::chooseLoop()
{
    if (instructionObserver_ != nullptr || !breakpoints_.empty() || !watches_.empty()) {
        loopKind_ = Loop::Observed;
    } else {
        const bool branches = branchObserver_ != nullptr || branchCounts_.counters != nullptr;
        loopKind_ = branches ? Loop::Branches : Loop::Plain;
    }
}

CoreEvent CpuCore::run(uint64_t until)
{
    forgetRepeatedRead();
    stopAt_.store(until, std::memory_order_relaxed);
    if (stopRequested_.load()) {
        stopAt_.store(0, std::memory_order_relaxed);
    }
    switch (loopKind_) {
    case Loop::Plain:
        return loop<Loop::Plain, Pace::Blocks>();
    case Loop::Branches:
        return loop<Loop::Branches, Pace::Blocks>();
    case Loop::Observed:
    case Loop::Probe: // never the chosen loop: only probe() runs it
        break;
    }
    return loop<Loop::Observed, Pace::Each>();
}

CoreEvent CpuCore::step()
{
    forgetRepeatedRead();
    return loopKind_ == Loop::Observed ? loop<Loop::Observed, Pace::Single>() : loop<Loop::Plain, Pace::Single>();
}

// The slow loop tells every instruction to its observer, as a step would: it steps.
CoreEvent CpuCore::probe(uint64_t until, uint64_t instructions, const std::array<uint32_t, 16>& start)
{
    forgetRepeatedRead();
    if (loopKind_ == Loop::Observed) {
        return loop<Loop::Observed, Pace::Single>();
    }
    probe_ = Probe{&start, slotOf(start[15]), until, state_.instructions + instructions};
    stopAt_.store(probeLimit(state_.cycles, state_.instructions), std::memory_order_relaxed);
    return loop<Loop::Probe, Pace::Each>();
}

// The end of every instruction's handler: an event ends the run; otherwise the next instruction
// is the slot after this one or, after a taken branch, its target's slot (the limit reloaded there:
// requestStop() from another thread is seen at taken branches and at bus accesses), the limit
// checked before either; code outside flash and RAM, or a change of EPSR.T, goes through fetchAt.
// The slow loop checks breakpoints and watchpoints around every instruction.
#define MULCON_END(expression)                                                                                         \
    do {                                                                                                               \
        event = (expression);                                                                                          \
        if constexpr (kObserved) {                                                                                     \
            if (watchHit_ && event != CoreEvent::Fault) {                                                              \
                event = event == CoreEvent::None ? CoreEvent::Watchpoint : event;                                      \
                goto out;                                                                                              \
            }                                                                                                          \
        }                                                                                                              \
        if (event != CoreEvent::None || Single) {                                                                      \
            goto out;                                                                                                  \
        }                                                                                                              \
        if constexpr (kProbe) {                                                                                        \
            if (d == probeSlot && MULCON_NEXT_PC == (*probe_.start)[15] && sameGeneralRegisters(r, *probe_.start)) {   \
                goto out;                                                                                              \
            }                                                                                                          \
        }                                                                                                              \
        if (kObserved || d == nullptr) {                                                                               \
            goto fetchAt;                                                                                              \
        }                                                                                                              \
        if constexpr (kBlocks) {                                                                                       \
            if (cycles + d->toEnd >= limit) {                                                                          \
                goto enterBlock;                                                                                       \
            }                                                                                                          \
            cycles += d->toEnd;                                                                                        \
            lag += d->lagToEnd;                                                                                        \
            if (d->hits-- == 0) [[unlikely]] {                                                                         \
                goto compileAt;                                                                                        \
            }                                                                                                          \
        } else if (cycles >= limit) {                                                                                  \
            goto atLimit;                                                                                              \
        }                                                                                                              \
        MULCON_DISPATCH();                                                                                             \
    } while (false)
// The end of a straight instruction's handler: in a block, on to the next slot with nothing checked
// (a fault or a bus callback's lower limit leaves the block, the cycles made exact again from the
// slot); otherwise as any other.
#define MULCON_STRAIGHT(expression)                                                                                    \
    do {                                                                                                               \
        if constexpr (kBlocks) {                                                                                       \
            event = (expression);                                                                                      \
            if (event != CoreEvent::None) {                                                                            \
                cycles -= d->toEnd;                                                                                    \
                lag -= d->lagToEnd;                                                                                    \
                if (event != kLeaveBlock) {                                                                            \
                    goto out;                                                                                          \
                }                                                                                                      \
                event = CoreEvent::None;                                                                               \
                goto enterBlock;                                                                                       \
            }                                                                                                          \
            MULCON_DISPATCH();                                                                                         \
        } else {                                                                                                       \
            MULCON_END(expression);                                                                                    \
        }                                                                                                              \
    } while (false)
#define MULCON_DISPATCH()                                                                                              \
    do {                                                                                                               \
        /* a mark of its own: the compiler then keeps every handler's dispatch instead of merging them */              \
        asm volatile("# dispatch %0" : : "i"(__LINE__));                                                               \
        goto*(!kBlocks ? handlers[static_cast<uint8_t>(d->op)] : Kind == Loop::Plain ? d->handler : d->branchHandler); \
    } while (false)

#define MULCON_HANDLER(name) &&L_##name,

// Each instruction is what the manual's pseudocode for its encoding does, then its cycles.
template <CpuCore::Loop Kind, CpuCore::Pace P> CoreEvent CpuCore::loop()
{
    static const void* const kHandlers[] = {MULCON_THUMB_OPS(MULCON_HANDLER) && L_Native};
    static_assert(std::size(kHandlers) == kNativeHandler + 1);
    constexpr bool kObserved = Kind == Loop::Observed;
    constexpr bool kProbe = Kind == Loop::Probe;
    constexpr bool Single = P == Pace::Single;
    constexpr bool kBlocks = P == Pace::Blocks;
    static_assert(!kBlocks || Kind == Loop::Plain || Kind == Loop::Branches, "only the fast runs go by blocks");
    constexpr bool kRepeats = (Kind == Loop::Plain || Kind == Loop::Branches) && !Single;
    if constexpr (kBlocks) {
        const void* const*& known = Kind == Loop::Plain ? plainHandlers_ : branchHandlers_;
        if (known == nullptr) {
            known = kHandlers; // the constructor's calls: the slots keep them
            return CoreEvent::None;
        }
    }
    State& s = state_;
    auto& r = s.r;
    // The dispatches read the table through a pointer the compiler cannot follow: a hundred reads of
    // the table itself make it give up proving the lambdas' captures dead, and the captured
    // counters and flags then stay in memory (with the closures built at every entry).
    const void* const* handlers = kHandlers;
    asm("" : "+r"(handlers));
    // The counters, the run's limit and the PC live in registers while instructions run, and in
    // state_ at every exit and around every bus access. The limit is reloaded after bus accesses
    // (their callbacks lower it) and at taken branches (requestStop() from another thread). The
    // steps below that change them are macros: a lambda calling a lambda that captures them by
    // reference keeps them in memory.
    // In a run by blocks, inside a block they are the block end's (see Decoded): the slot's figures
    // less at any exact point.
    uint64_t cycles = s.cycles;
    // The instructions are counted as the cycles beyond one per instruction (`lag`), which only the
    // instructions that take more than one cycle change.
    uint64_t lag = s.cycles - s.instructions;
    uint64_t limit = 0;
    // The PC is the slot's own address (d->pc); `branchPc` holds the next instruction's while d is null.
    uint32_t branchPc = r[15];
    Decoded* d = nullptr; // the instruction's slot; its steps move it on (null after a taken branch)
    CoreEvent event = CoreEvent::None;
    // The flags as the instructions leave them, so that setting N and Z keeps one result: `nz` is
    // the result, N set when it is 2^31 or more, Z when its low 32 bits are 0 (N and Z both set,
    // which only MSR and the state make, is 2^32). In state_ at the exits, around bus accesses and
    // MRS/MSR.
    uint64_t nz = 0;
    bool carry = false;
    bool overflow = false;
    // A probe's start slot, in a register too; `probeEnded`: a store or a bus access ended it (the
    // limit is 0 from there, also for a branch in the same instruction).
    const Decoded* const probeSlot = probe_.slot;
    bool probeEnded = false;
#define MULCON_PROBE_ENDS()                                                                                            \
    do {                                                                                                               \
        if constexpr (kProbe) {                                                                                        \
            probeEnded = true;                                                                                         \
            limit = 0;                                                                                                 \
            stopAt_.store(0, std::memory_order_relaxed);                                                               \
        }                                                                                                              \
    } while (false)
#define MULCON_FLAGS_IN()                                                                                              \
    do {                                                                                                               \
        nz = s.z ? (s.n ? uint64_t{1} << 32 : 0u) : (s.n ? 1u << 31 : 1u);                                             \
        carry = s.c;                                                                                                   \
        overflow = s.v;                                                                                                \
    } while (false)
    MULCON_FLAGS_IN();
#define MULCON_FLAGS_OUT()                                                                                             \
    do {                                                                                                               \
        s.n = MULCON_N;                                                                                                \
        s.z = MULCON_Z;                                                                                                \
        s.c = carry;                                                                                                   \
        s.v = overflow;                                                                                                \
    } while (false)
#define MULCON_SET_NZ(result)                                                                                          \
    do {                                                                                                               \
        nz = static_cast<uint32_t>(result);                                                                            \
    } while (false)
#define MULCON_N (nz > 0x7FFFFFFFu)
#define MULCON_Z (static_cast<uint32_t>(nz) == 0)
// The address of the instruction to run next, at the dispatch and at the exits.
#define MULCON_NEXT_PC (d != nullptr ? d->pc : branchPc)
#define MULCON_SYNC()                                                                                                  \
    do {                                                                                                               \
        s.cycles = cycles;                                                                                             \
        s.instructions = cycles - lag;                                                                                 \
    } while (false)
// The instruction's cycles; the slow loop tells them with R15 on the next instruction.
#define MULCON_RETIRE(taken, after)                                                                                    \
    do {                                                                                                               \
        cycles += (taken);                                                                                             \
        lag += (taken)-1;                                                                                              \
        if constexpr (kObserved) {                                                                                     \
            MULCON_SYNC();                                                                                             \
            MULCON_FLAGS_OUT();                                                                                        \
            r[15] = (after);                                                                                           \
            if (instructionObserver_ != nullptr) {                                                                     \
                instructionObserver_->instructionExecuted(d->pc, (taken));                                             \
            }                                                                                                          \
        }                                                                                                              \
    } while (false)
// The next slot, moved to in place (the compiler otherwise moves it to another register and back).
#if defined(__x86_64__)
#define MULCON_STEP_D() asm("addq %1, %0" : "+r"(d) : "i"(sizeof(Decoded)))
#else
#define MULCON_STEP_D() (d += 1)
#endif
// A straight instruction's cycles are in its block's, added at the block's entry.
#define MULCON_NEXT(taken)                                                                                             \
    ({                                                                                                                 \
        if constexpr (!kBlocks) {                                                                                      \
            MULCON_RETIRE(taken, d->pc + 2);                                                                           \
        }                                                                                                              \
        MULCON_STEP_D();                                                                                               \
        CoreEvent::None;                                                                                               \
    })
// The instruction after a block's end.
#define MULCON_END_NEXT(taken)                                                                                         \
    ({                                                                                                                 \
        MULCON_RETIRE(taken, d->pc + 2);                                                                               \
        d += 1;                                                                                                        \
        CoreEvent::None;                                                                                               \
    })
#define MULCON_NEXT32(taken)                                                                                           \
    ({                                                                                                                 \
        MULCON_RETIRE(taken, d->pc + 4);                                                                               \
        d += 2;                                                                                                        \
        CoreEvent::None;                                                                                               \
    })
#define MULCON_BRANCH(address, taken, kind) MULCON_BRANCH_FROM(nullptr, address, taken, kind)
// A direct branch decoded in slot `from` goes on at the target slot found at decoding, when the
// target lies in the same region.
#define MULCON_BRANCH_FROM(from, address, taken, kind)                                                                 \
    ({                                                                                                                 \
        const Decoded* const origin = (from);                                                                          \
        MULCON_RETIRE(taken, (address)); /* the address where needed only: a near branch in a fast run needs none */   \
        if constexpr (Kind == Loop::Branches || kObserved) {                                                           \
            if (branchCounts_.counters != nullptr) {                                                                   \
                branchCounts_.count(d->pc, (address));                                                                 \
            }                                                                                                          \
            if (branchObserver_ != nullptr) {                                                                          \
                branchObserver_->branchTaken(d->pc, (address), (kind));                                                \
            }                                                                                                          \
        }                                                                                                              \
        /* the fast loop goes on at the target's slot with the limit reloaded (a slot not decoded yet decodes in       \
           its handler), else through fetchAt; a change of EPSR.T goes through fetchAt too */                          \
        if constexpr (kObserved) {                                                                                     \
            branchPc = (address);                                                                                      \
            d = nullptr;                                                                                               \
        } else {                                                                                                       \
            limit = stopAt_.load(std::memory_order_relaxed);                                                           \
            if (origin != nullptr && origin->target != kFar) {                                                         \
                d = reinterpret_cast<Decoded*>(reinterpret_cast<uintptr_t>(origin) + origin->target);                  \
            } else {                                                                                                   \
                branchPc = (address);                                                                                  \
                d = slotOf(branchPc);                                                                                  \
            }                                                                                                          \
        }                                                                                                              \
        CoreEvent::None;                                                                                               \
    })
// BXWritePC(): an EXC_RETURN value in handler mode returns from the exception; otherwise bit 0
// becomes EPSR.T.
#define MULCON_BRANCH_EXCHANGE(target, taken, kind)                                                                    \
    ({                                                                                                                 \
        const uint32_t exchange = (target);                                                                            \
        CoreEvent exchanged = CoreEvent::ExceptionReturn;                                                              \
        if (s.ipsr != 0 && (exchange >> 28) == 0xFu) {                                                                 \
            excReturn_ = exchange;                                                                                     \
            MULCON_RETIRE(taken, d->pc);                                                                               \
        } else {                                                                                                       \
            s.thumb = (exchange & 1u) != 0;                                                                            \
            exchanged = MULCON_BRANCH(exchange & ~1u, taken, kind);                                                    \
            d = s.thumb ? d : nullptr;                                                                                 \
        }                                                                                                              \
        exchanged;                                                                                                     \
    })
// Everything outside flash and RAM: the callbacks see the counters and the PC in state_, read
// cycles() and pc(), may fast-forward and may lower the run's limit. `ahead`: the cycles from the
// instruction's start to this access.
// A read the bus promised to repeat is answered here, as the call would have: same value, same
// cycles, the limit unchanged.
// In a block the counters are the block end's: the instruction's own are the slot's figures less.
#define MULCON_BUS(address, bytes, write, value, ahead)                                                                \
    ({                                                                                                                 \
        bool ok = true;                                                                                                \
        const uint64_t toEnd = kBlocks ? d->toEnd : 0;                                                                 \
        const uint64_t lagToEnd = kBlocks ? d->lagToEnd : 0;                                                           \
        if (!(kRepeats && !(write) && repeatedRead(address, bytes, d->pc, cycles - toEnd + (ahead), value))) {         \
            s.cycles = cycles - toEnd;                                                                                 \
            s.instructions = s.cycles - (lag - lagToEnd);                                                              \
            MULCON_FLAGS_OUT();                                                                                        \
            r[15] = d->pc;                                                                                             \
            uint32_t carried = (value); /* a copy: the value itself then stays in a register */                        \
            ok = busAccess(address, bytes, write, carried, ahead);                                                     \
            (value) = carried;                                                                                         \
            cycles = s.cycles + toEnd;                                                                                 \
            lag = s.cycles - s.instructions + lagToEnd;                                                                \
            limit = stopAt_.load(std::memory_order_relaxed);                                                           \
            MULCON_PROBE_ENDS();                                                                                       \
        }                                                                                                              \
        ok;                                                                                                            \
    })

    // A register read as an operand: the PC reads as the instruction's address plus 4.
    const auto operand = [&r, &d](uint32_t n) MULCON_INLINE { return n == 15 ? d->pc + 4 : r[n]; };
    const auto shiftImm = [&](Shift type) MULCON_INLINE {
        const uint32_t result = shiftImmediateC(r[d->m], type, d->imm, carry);
        r[d->d] = result;
        MULCON_SET_NZ(result);
        return MULCON_NEXT(kAluCycles);
    };
    const auto shiftReg = [&](Shift type) MULCON_INLINE {
        const uint32_t result = shiftC(r[d->n], type, r[d->m] & 0xFFu, carry);
        r[d->d] = result;
        MULCON_SET_NZ(result);
        return MULCON_NEXT(kAluCycles);
    };
    const auto setFlags = [&](AddResult result) MULCON_INLINE {
        MULCON_SET_NZ(result.value);
        carry = result.carry;
        overflow = result.overflow;
    };
    const auto add = [&](AddResult result, bool write) MULCON_INLINE {
        if (write) {
            r[d->d] = result.value;
        }
        setFlags(result);
        return MULCON_NEXT(kAluCycles);
    };
    const auto logical = [&](uint32_t result, bool write) MULCON_INLINE {
        if (write) {
            r[d->d] = result;
        }
        MULCON_SET_NZ(result);
        return MULCON_NEXT(kAluCycles);
    };
    const auto move = [&](uint32_t result) MULCON_INLINE {
        r[d->d] = result;
        return MULCON_NEXT(kAluCycles);
    };
    // The `count` words of a register list, from the lowest register up: at once when they lie in
    // RAM and nothing watches them, else one access after the other (a bus callback that brought
    // the limit before the block's end then ends the block after the instruction).
    const auto ramWords = [this](uint32_t address, uint32_t count)
                              MULCON_INLINE -> uint8_t* { return kObserved ? nullptr : ramSpan(address, count); };
    const auto storeList = [&](uint32_t address, uint32_t list, uint32_t count) MULCON_INLINE {
        if (uint8_t* to = ramWords(address, count); to != nullptr) {
            for (; list != 0; list &= list - 1, to += 4) {
                std::memcpy(to, &r[lowestRegister(list)], 4);
            }
            s.stores += count;
            MULCON_PROBE_ENDS();
            if (ramCodeDecoded()) {
                dropRamCode(address - memory_.ramBase, 4 * count);
            }
            return CoreEvent::None;
        }
        for (uint32_t ahead = 1; list != 0; list &= list - 1, address += 4, ++ahead) {
            uint32_t value = r[lowestRegister(list)];
            const Access access = store<kObserved, 4>(d, address, value);
            if (access == Access::Fault || (access == Access::Bus && !MULCON_BUS(address, 4, true, value, ahead))) {
                return CoreEvent::Fault;
            }
            MULCON_PROBE_ENDS();
        }
        return kBlocks && cycles >= limit ? kLeaveBlock : CoreEvent::None;
    };
    // Loaded into the registers (the PC's word into r[15], for the caller to branch to): from RAM
    // at once (nothing can fault there), else into a copy first, so that a fault leaves them.
    const auto loadList = [&](uint32_t address, uint32_t list, uint32_t count) MULCON_INLINE {
        if (const uint8_t* from = ramWords(address, count); from != nullptr) {
            for (; list != 0; list &= list - 1, from += 4) {
                std::memcpy(&r[lowestRegister(list)], from, 4);
            }
            return CoreEvent::None;
        }
        std::array<uint32_t, 16> values;
        for (uint32_t left = list, ahead = 1; left != 0; left &= left - 1, address += 4, ++ahead) {
            uint32_t& value = values[lowestRegister(left)];
            const Access access = load<kObserved, 4>(d, address, value);
            if (access == Access::Fault || (access == Access::Bus && !MULCON_BUS(address, 4, false, value, ahead))) {
                return CoreEvent::Fault;
            }
        }
        for (; list != 0; list &= list - 1) {
            r[lowestRegister(list)] = values[lowestRegister(list)];
        }
        return kBlocks && cycles >= limit ? kLeaveBlock : CoreEvent::None;
    };
    // A single load or store; `writeBack` (an LDM or STM of one register) gets the address after it,
    // a loaded base keeping the loaded value.
    const auto loadTo = [&]<unsigned Bytes>(uint32_t address, auto extend,
                                            uint32_t* writeBack = nullptr) MULCON_INLINE {
        uint32_t value = 0;
        const Access access = load<kObserved, Bytes>(d, address, value);
        if (access == Access::Fault || (access == Access::Bus && !MULCON_BUS(address, Bytes, false, value, 1))) {
            return CoreEvent::Fault;
        }
        const bool leave = kBlocks && access == Access::Bus && cycles >= limit;
        if (writeBack != nullptr) {
            *writeBack = address + 4;
        }
        r[d->d] = extend(value);
        MULCON_NEXT(kLoadStoreCycles);
        return leave ? kLeaveBlock : CoreEvent::None;
    };
    const auto storeFrom = [&]<unsigned Bytes>(uint32_t address, uint32_t* writeBack = nullptr) MULCON_INLINE {
        uint32_t value = r[d->d];
        const Access access = store<kObserved, Bytes>(d, address, value);
        if (access == Access::Fault || (access == Access::Bus && !MULCON_BUS(address, Bytes, true, value, 1))) {
            return CoreEvent::Fault;
        }
        MULCON_PROBE_ENDS();
        const bool leave = kBlocks && access == Access::Bus && cycles >= limit;
        if (writeBack != nullptr) {
            *writeBack = address + 4;
        }
        MULCON_NEXT(kLoadStoreCycles);
        return leave ? kLeaveBlock : CoreEvent::None;
    };
    const auto same = [](uint32_t value) { return value; };
    const auto byteSigned = [](uint32_t value) { return static_cast<uint32_t>(static_cast<int8_t>(value)); };
    const auto halfSigned = [](uint32_t value) { return static_cast<uint32_t>(static_cast<int16_t>(value)); };

fetchAt:
    if constexpr (!Single) {
        limit = stopAt_.load(std::memory_order_relaxed);
        if (cycles >= limit) {
            goto atLimit;
        }
    }
    branchPc = d != nullptr ? d->pc : branchPc;
    d = fetch(branchPc);
    if (d == nullptr) {
        event = CoreEvent::Fault;
        goto out;
    }
    if constexpr (kObserved) {
        if (!Single && !skipBreakpoint_ && hasBreakpoint(d->pc)) {
            event = CoreEvent::Breakpoint;
            goto out;
        }
        skipBreakpoint_ = false;
        watchHit_ = false;
    }
    // A run's start, or code a far or indirect branch reached, is an entry as any other: exception
    // handlers and the places runs go on at are compiled too.
    if constexpr (kBlocks) {
        if (cycles + d->toEnd < limit) {
            cycles += d->toEnd;
            lag += d->lagToEnd;
            if (d->hits-- == 0) [[unlikely]] {
                goto compileAt;
            }
            MULCON_DISPATCH();
        }
    }
    // The cycles exact here and d's instruction next (in a run by blocks: the first of one).
enterBlock:
    if constexpr (kBlocks) {
        if (cycles + d->toEnd >= limit) {
            if (cycles >= limit) {
                goto atLimit;
            }
            // Its block's end lies at the limit or beyond: on instruction by instruction.
            r[15] = d->pc;
            MULCON_SYNC();
            MULCON_FLAGS_OUT();
            return loop<Kind, Pace::Each>();
        }
        cycles += d->toEnd;
        lag += d->lagToEnd;
        MULCON_DISPATCH();
    }
    goto* kHandlers[static_cast<uint8_t>(d->op)];

    // A block entered often enough: compiled if it can be, then entered (in its compiled code when it
    // is).
compileAt:
    __attribute__((unused));
    if constexpr (kBlocks) {
        compileBlock(d);
        MULCON_DISPATCH();
    }
    goto fetchAt; // only the runs by blocks count entries

    // Compiled code from here with the counters as they are, until it leaves: for the interpreter to
    // run the instruction at the slot it returns (in its block, the counters the block end's), or to
    // enter the block there.
L_Native:
    if constexpr (kBlocks) {
        native_.nz = nz;
        native_.carry = carry;
        native_.overflow = overflow;
        native_.cycles = cycles;
        native_.lag = lag;
        d = reinterpret_cast<Decoded*>(compiler_->run(d->native, native_));
        nz = native_.nz;
        carry = native_.carry != 0;
        overflow = native_.overflow != 0;
        cycles = native_.cycles;
        lag = native_.lag;
        limit = stopAt_.load(std::memory_order_relaxed);
        if (native_.leave == NativeFrame::Enter) {
            // As at the end of an interpreted block: entries counted here too, so that the blocks
            // compiled code goes on to are compiled in their turn.
            if (cycles + d->toEnd >= limit) {
                goto enterBlock;
            }
            cycles += d->toEnd;
            lag += d->lagToEnd;
            if (d->hits-- == 0) [[unlikely]] {
                goto compileAt;
            }
            MULCON_DISPATCH();
        }
        if (native_.leave == NativeFrame::Faulted) [[unlikely]] {
            cycles -= d->toEnd;
            lag -= d->lagToEnd;
            event = CoreEvent::Fault;
            goto out;
        }
        if (native_.leave == NativeFrame::Refused) [[unlikely]] {
            refuseCompiled(d);
        }
        goto* kHandlers[static_cast<uint8_t>(d->op)];
    }
    goto fetchAt; // the other runs dispatch by operation

    // A slot after the previous instruction not decoded yet, or past the end of its region (in a
    // block: its figures taken off again, as at a block's end).
L_NotDecoded:
    if constexpr (kBlocks) {
        cycles -= d->toEnd;
        lag -= d->lagToEnd;
    }
    branchPc = d->pc;
    d = decodeAt(branchPc, d);
    if (d == nullptr) {
        event = CoreEvent::Fault;
        goto out;
    }
    goto enterBlock;
L_Refetch:
    goto fetchAt;
L_Undefined:
    MULCON_END(undefined(d->pc));

// Shift (immediate), add, subtract, move and compare
L_LslImm:
    MULCON_STRAIGHT(shiftImm(Shift::Lsl));
L_LsrImm:
    MULCON_STRAIGHT(shiftImm(Shift::Lsr));
L_AsrImm:
    MULCON_STRAIGHT(shiftImm(Shift::Asr));
L_Movs:
    MULCON_STRAIGHT(logical(r[d->m], true));
L_AddReg:
    MULCON_STRAIGHT(add(sum(r[d->n], r[d->m]), true));
L_SubReg:
    MULCON_STRAIGHT(add(difference(r[d->n], r[d->m]), true));
L_AddImm3:
L_AddImm8:
    MULCON_STRAIGHT(add(sum(r[d->n], d->imm), true));
L_SubImm3:
L_SubImm8:
    MULCON_STRAIGHT(add(difference(r[d->n], d->imm), true));
L_MovImm:
    MULCON_STRAIGHT(logical(d->imm, true));
L_CmpImm:
    MULCON_STRAIGHT(add(difference(r[d->n], d->imm), false));

// Data processing
L_And:
    MULCON_STRAIGHT(logical(r[d->n] & r[d->m], true));
L_Eor:
    MULCON_STRAIGHT(logical(r[d->n] ^ r[d->m], true));
L_LslReg:
    MULCON_STRAIGHT(shiftReg(Shift::Lsl));
L_LsrReg:
    MULCON_STRAIGHT(shiftReg(Shift::Lsr));
L_AsrReg:
    MULCON_STRAIGHT(shiftReg(Shift::Asr));
L_RorReg:
    MULCON_STRAIGHT(shiftReg(Shift::Ror));
L_Adc:
    MULCON_STRAIGHT(add(addWithCarry(r[d->n], r[d->m], carry), true));
L_Sbc:
    MULCON_STRAIGHT(add(addWithCarry(r[d->n], ~r[d->m], carry), true));
L_Tst:
    MULCON_STRAIGHT(logical(r[d->n] & r[d->m], false));
L_Rsb: // RSBS Rd, Rn, #0: operands in m (Rn) and d
    MULCON_STRAIGHT(add(difference(0, r[d->m]), true));
L_CmpReg:
    MULCON_STRAIGHT(add(difference(r[d->n], r[d->m]), false));
L_Cmn:
    MULCON_STRAIGHT(add(sum(r[d->n], r[d->m]), false));
L_Orr:
    MULCON_STRAIGHT(logical(r[d->n] | r[d->m], true));
L_Mul: // the single-cycle multiplier; C and V unchanged
    MULCON_STRAIGHT(logical(r[d->n] * r[d->m], true));
L_Bic:
    MULCON_STRAIGHT(logical(r[d->n] & ~r[d->m], true));
L_Mvn:
    MULCON_STRAIGHT(logical(~r[d->m], true));

// Special data processing, branch and exchange
L_AddHigh : {
    const uint32_t result = operand(d->n) + operand(d->m);
    if (d->d == 15) {
        MULCON_END(MULCON_BRANCH(result & ~1u, kBranchCycles, BranchKind::Plain)); // ALUWritePC()
    }
    MULCON_STRAIGHT(move(d->d == 13 ? result & ~3u : result));
}
L_CmpHigh:
    MULCON_STRAIGHT(add(difference(operand(d->n), operand(d->m)), false));
L_MovHigh:
    if (d->d == 15) {
        MULCON_END(MULCON_BRANCH(operand(d->m) & ~1u, kBranchCycles, BranchKind::Plain));
    }
    MULCON_STRAIGHT(move(d->d == 13 ? operand(d->m) & ~3u : operand(d->m)));
L_Bx:
    MULCON_END(
        MULCON_BRANCH_EXCHANGE(operand(d->m), kBranchCycles, d->m == 14 ? BranchKind::Return : BranchKind::Plain));
L_Blx : {
    const uint32_t target = operand(d->m);
    r[14] = (d->pc + 2) | 1u;
    s.thumb = (target & 1u) != 0; // BLXWritePC()
    MULCON_BRANCH(target & ~1u, kBranchCycles, BranchKind::Call);
    d = s.thumb ? d : nullptr;
    MULCON_END(CoreEvent::None);
}

// Loads and stores
L_LdrLiteral:
    MULCON_STRAIGHT(loadTo.template operator()<4>(literalAddress(d->pc, d->imm), same));
L_LdrConst:
    if constexpr (kObserved) {
        MULCON_STRAIGHT(loadTo.template operator()<4>(literalAddress(d->pc, 4u * d->m), same));
    }
    r[d->d] = d->imm;
    MULCON_STRAIGHT(MULCON_NEXT(kLoadStoreCycles));
L_StrReg:
    MULCON_STRAIGHT(storeFrom.template operator()<4>(r[d->n] + r[d->m]));
L_StrhReg:
    MULCON_STRAIGHT(storeFrom.template operator()<2>(r[d->n] + r[d->m]));
L_StrbReg:
    MULCON_STRAIGHT(storeFrom.template operator()<1>(r[d->n] + r[d->m]));
L_LdrsbReg:
    MULCON_STRAIGHT(loadTo.template operator()<1>(r[d->n] + r[d->m], byteSigned));
L_LdrReg:
    MULCON_STRAIGHT(loadTo.template operator()<4>(r[d->n] + r[d->m], same));
L_LdrhReg:
    MULCON_STRAIGHT(loadTo.template operator()<2>(r[d->n] + r[d->m], same));
L_LdrbReg:
    MULCON_STRAIGHT(loadTo.template operator()<1>(r[d->n] + r[d->m], same));
L_LdrshReg:
    MULCON_STRAIGHT(loadTo.template operator()<2>(r[d->n] + r[d->m], halfSigned));
L_StrImm:
L_StrSp:
    MULCON_STRAIGHT(storeFrom.template operator()<4>(r[d->n] + d->imm));
L_LdrImm:
L_LdrSp:
    MULCON_STRAIGHT(loadTo.template operator()<4>(r[d->n] + d->imm, same));
L_StrbImm:
    MULCON_STRAIGHT(storeFrom.template operator()<1>(r[d->n] + d->imm));
L_LdrbImm:
    MULCON_STRAIGHT(loadTo.template operator()<1>(r[d->n] + d->imm, same));
L_StrhImm:
    MULCON_STRAIGHT(storeFrom.template operator()<2>(r[d->n] + d->imm));
L_LdrhImm:
    MULCON_STRAIGHT(loadTo.template operator()<2>(r[d->n] + d->imm, same));
L_Stm : {
    const CoreEvent stored = storeList(r[d->n], d->imm, d->m);
    if (stored == CoreEvent::Fault) {
        MULCON_STRAIGHT(CoreEvent::Fault);
    }
    r[d->n] += 4 * d->m;
    MULCON_STRAIGHT(({
        MULCON_NEXT(1 + d->m);
        stored;
    }));
}
L_StmOne:
    MULCON_STRAIGHT(storeFrom.template operator()<4>(r[d->n], &r[d->n]));
L_LdmOne:
    MULCON_STRAIGHT(loadTo.template operator()<4>(r[d->n], same, &r[d->n]));
L_Ldm : {
    const CoreEvent loaded = loadList(r[d->n], d->imm, d->m);
    if (loaded == CoreEvent::Fault) {
        MULCON_STRAIGHT(CoreEvent::Fault);
    }
    if ((d->imm & (1u << d->n)) == 0) {
        r[d->n] += 4 * d->m; // written back only when the base is not loaded
    }
    MULCON_STRAIGHT(({
        MULCON_NEXT(1 + d->m);
        loaded;
    }));
}
L_Push : {
    const uint32_t bottom = r[13] - 4 * d->m;
    const CoreEvent stored = storeList(bottom, d->imm, d->m);
    if (stored == CoreEvent::Fault) {
        MULCON_STRAIGHT(CoreEvent::Fault);
    }
    r[13] = bottom;
    MULCON_STRAIGHT(({
        MULCON_NEXT(1 + d->m);
        stored;
    }));
}
L_Pop : {
    // Straight without the PC, else a block's end (whose figures are 0, so a fault leaves it alike).
    const CoreEvent loaded = loadList(r[13], d->imm, d->m);
    if (loaded == CoreEvent::Fault) {
        MULCON_STRAIGHT(CoreEvent::Fault);
    }
    const uint32_t count = d->m;
    r[13] += 4 * count;
    if ((d->imm & (1u << 15)) != 0) {
        MULCON_END(MULCON_BRANCH_EXCHANGE(r[15], 3 + count, BranchKind::Return)); // LoadWritePC()
    }
    MULCON_STRAIGHT(({
        MULCON_NEXT(1 + count);
        loaded;
    }));
}

// Address generation and SP adjustment
L_Adr:
    MULCON_STRAIGHT(move(literalAddress(d->pc, d->imm)));
L_AddRdSp:
    MULCON_STRAIGHT(move(r[13] + d->imm));
L_AddSp:
    MULCON_STRAIGHT(move(r[13] + d->imm));
L_SubSp:
    MULCON_STRAIGHT(move(r[13] - d->imm));

// Extend and reverse
L_Sxth:
    MULCON_STRAIGHT(move(halfSigned(r[d->m] & 0xFFFFu)));
L_Sxtb:
    MULCON_STRAIGHT(move(byteSigned(r[d->m] & 0xFFu)));
L_Uxth:
    MULCON_STRAIGHT(move(r[d->m] & 0xFFFFu));
L_Uxtb:
    MULCON_STRAIGHT(move(r[d->m] & 0xFFu));
L_Rev:
    MULCON_STRAIGHT(move(__builtin_bswap32(r[d->m])));
L_Rev16 : {
    const uint32_t value = r[d->m];
    MULCON_STRAIGHT(move(((value & 0x00FF00FFu) << 8) | ((value >> 8) & 0x00FF00FFu)));
}
L_Revsh : {
    const uint32_t value = r[d->m];
    MULCON_STRAIGHT(move(halfSigned(((value & 0xFFu) << 8) | ((value >> 8) & 0xFFu))));
}

// Branches
#define MULCON_BRANCH_IF(name, condition)                                                                              \
    L_##name : MULCON_END((condition) ? MULCON_BRANCH_FROM(d, d->pc + 4 + d->imm, kBranchCycles, BranchKind::Plain)    \
                                      : MULCON_END_NEXT(kAluCycles))
    MULCON_BRANCH_IF(BEq, MULCON_Z);
    MULCON_BRANCH_IF(BNe, !MULCON_Z);
    MULCON_BRANCH_IF(BCs, carry);
    MULCON_BRANCH_IF(BCc, !carry);
    MULCON_BRANCH_IF(BMi, MULCON_N);
    MULCON_BRANCH_IF(BPl, !MULCON_N);
    MULCON_BRANCH_IF(BVs, overflow);
    MULCON_BRANCH_IF(BVc, !overflow);
    MULCON_BRANCH_IF(BHi, carry && !MULCON_Z);
    MULCON_BRANCH_IF(BLs, !carry || MULCON_Z);
    MULCON_BRANCH_IF(BGe, MULCON_N == overflow);
    MULCON_BRANCH_IF(BLt, MULCON_N != overflow);
    MULCON_BRANCH_IF(BGt, !MULCON_Z && MULCON_N == overflow);
    MULCON_BRANCH_IF(BLe, MULCON_Z || MULCON_N != overflow);
#undef MULCON_BRANCH_IF
L_B:
    MULCON_END(MULCON_BRANCH_FROM(d, d->pc + 4 + d->imm, kBranchCycles, BranchKind::Plain));
L_Bl:
    r[14] = (d->pc + 4) | 1u;
    MULCON_END(MULCON_BRANCH_FROM(d, d->pc + 4 + d->imm, kBlCycles, BranchKind::Call));

// A compare and BEQ/BNE: the fast loop runs both when the limit is not reached in between (and a
// probe when the branch is not its start); a step or the slow loop runs the compare alone and the
// branch from its own slot. In a run by blocks the compare is the block's last straight
// instruction and the branch its end.
// The run's limit as stopAt_.load(relaxed), on x86-64 read where it lies (the compiler otherwise keeps
// its address on the stack and reads that first).
#if defined(__x86_64__)
#define MULCON_LIMIT()                                                                                                 \
    ({                                                                                                                 \
        uint64_t loaded;                                                                                               \
        asm volatile("movq %1, %0" : "=r"(loaded) : "m"(stopAt_));                                                     \
        loaded;                                                                                                        \
    })
#else
#define MULCON_LIMIT() stopAt_.load(std::memory_order_relaxed)
#endif
// Its taken branch in the plain run: the target's slot is near (see decodeAt), the limit reloaded.
#define MULCON_NEAR_BRANCH(from, taken)                                                                                \
    ({                                                                                                                 \
        MULCON_RETIRE(taken, 0);                                                                                       \
        limit = MULCON_LIMIT();                                                                                        \
        d = reinterpret_cast<Decoded*>(reinterpret_cast<uintptr_t>(from) + (from)->target);                            \
        if (d == nullptr) {                                                                                            \
            __builtin_unreachable();                                                                                   \
        }                                                                                                              \
        CoreEvent::None;                                                                                               \
    })
#define MULCON_COMPARE_BRANCH(name, y, taken)                                                                          \
    L_##name:                                                                                                          \
    {                                                                                                                  \
        if constexpr (Kind == Loop::Plain && kBlocks) { /* the compare's cycle is its block's */                       \
            setFlags(difference(r[d->n], (y)));                                                                        \
            MULCON_END((taken) ? MULCON_NEAR_BRANCH(d, kBranchCycles) : ({                                             \
                MULCON_RETIRE(kAluCycles, 0);                                                                          \
                d += 2;                                                                                                \
                CoreEvent::None;                                                                                       \
            }));                                                                                                       \
        }                                                                                                              \
        const Decoded* const compare = d;                                                                              \
        add(difference(r[d->n], (y)), false);                                                                          \
        if (!kBlocks && (kObserved || (kProbe && d == probeSlot) || Single || cycles >= limit)) {                      \
            MULCON_END(CoreEvent::None);                                                                               \
        }                                                                                                              \
        if constexpr (Kind == Loop::Plain) {                                                                           \
            MULCON_END((taken) ? MULCON_NEAR_BRANCH(compare, kBranchCycles) : MULCON_END_NEXT(kAluCycles));            \
        }                                                                                                              \
        MULCON_END((taken) ? MULCON_BRANCH_FROM(                                                                       \
                                 compare, d->pc + 4 + static_cast<uint32_t>(static_cast<int8_t>(compare->d)) * 2,      \
                                 kBranchCycles, BranchKind::Plain)                                                     \
                           : MULCON_END_NEXT(kAluCycles));                                                             \
    }
    MULCON_COMPARE_BRANCH(CmpImmBEq, d->imm, MULCON_Z);
    MULCON_COMPARE_BRANCH(CmpImmBNe, d->imm, !MULCON_Z);
    MULCON_COMPARE_BRANCH(CmpRegBEq, r[d->m], MULCON_Z);
    MULCON_COMPARE_BRANCH(CmpRegBNe, r[d->m], !MULCON_Z);
#undef MULCON_COMPARE_BRANCH

// System
L_Cps : {
    const bool before = s.primask;
    if (privileged()) {
        s.primask = d->imm != 0;
    }
    MULCON_END_NEXT(kAluCycles);
    MULCON_END(primaskEvent(before));
}
L_Msr : {
    const bool before = s.primask;
    MULCON_FLAGS_OUT();
    writeSpecial(d->imm, operand(d->n)); // Rn 15 (unpredictable): the PC as every operand reads it
    MULCON_FLAGS_IN();
    MULCON_NEXT32(kSystemCycles);
    MULCON_END(primaskEvent(before));
}
L_Mrs:
    MULCON_FLAGS_OUT();
    r[d->d] = readSpecial(d->imm);
    MULCON_NEXT32(kSystemCycles);
    MULCON_END(CoreEvent::None);
L_Barrier:
    MULCON_NEXT32(kSystemCycles);
    MULCON_END(CoreEvent::None);
L_Nop:
    MULCON_STRAIGHT(MULCON_NEXT(kAluCycles));
L_Sev:
    s.eventRegister = true;
    MULCON_END(MULCON_END_NEXT(kAluCycles));
L_Wfe:
    MULCON_END_NEXT(kAluCycles);
    if (s.eventRegister) {
        s.eventRegister = false;
        MULCON_END(CoreEvent::None);
    }
    sleepOnWfi_ = false;
    MULCON_END(CoreEvent::Sleep);
L_Wfi:
    MULCON_END_NEXT(kAluCycles);
    sleepOnWfi_ = true;
    MULCON_END(CoreEvent::Sleep);
L_Svc:
    immediate_ = static_cast<uint8_t>(d->imm);
    MULCON_END_NEXT(kAluCycles);
    MULCON_END(CoreEvent::Svc);
L_Bkpt:
    immediate_ = static_cast<uint8_t>(d->imm);
    MULCON_END(CoreEvent::Bkpt);

atLimit:
    if constexpr (kProbe) {
        if (probeEnded) {
            goto out; // a stop requested meanwhile stays for the next run
        }
        // At the count's cycle limit with instructions left: a new limit for them.
        const uint64_t next = probeLimit(cycles, cycles - lag);
        if (next > cycles && !stopRequested_.load()) {
            stopAt_.store(next, std::memory_order_relaxed);
            goto fetchAt;
        }
    }
    // Read first: the exchange, a locked instruction, only when a stop was requested.
    event = stopRequested_.load(std::memory_order_relaxed) && stopRequested_.exchange(false) ? CoreEvent::Stopped
                                                                                             : CoreEvent::None;
out:
    r[15] = MULCON_NEXT_PC;
    MULCON_SYNC();
    MULCON_FLAGS_OUT();
    return event;
}

#undef MULCON_BUS
#undef MULCON_PROBE_ENDS
#undef MULCON_BRANCH_EXCHANGE
#undef MULCON_BRANCH
#undef MULCON_BRANCH_FROM
#undef MULCON_NEXT32
#undef MULCON_NEXT
#undef MULCON_END_NEXT
#undef MULCON_STRAIGHT
#undef MULCON_DISPATCH
#undef MULCON_RETIRE
#undef MULCON_SYNC
#undef MULCON_NEXT_PC
#undef MULCON_SET_NZ
#undef MULCON_N
#undef MULCON_Z
#undef MULCON_FLAGS_OUT
#undef MULCON_FLAGS_IN
#undef MULCON_HANDLER
#undef MULCON_END

// An undefined or unsupported encoding, named by its halfwords.
CoreEvent CpuCore::undefined(uint32_t pc)
{
    char text[64];
    const uint16_t first = static_cast<uint16_t>(
        pc < memory_.flash.size() ? memory_.flash[pc] | (memory_.flash[pc + 1] << 8)
                                  : memory_.ram[pc - memory_.ramBase] | (memory_.ram[pc - memory_.ramBase + 1] << 8));
    if (thumb::isWide(first)) {
        const uint32_t at = pc + 2;
        const uint16_t second =
            static_cast<uint16_t>(at < memory_.flash.size() ? memory_.flash[at] | (memory_.flash[at + 1] << 8)
                                                            : memory_.ram[at - memory_.ramBase] |
                                                                  (memory_.ram[at - memory_.ramBase + 1] << 8));
        std::snprintf(text, sizeof text, "invalid instruction 0x%04X 0x%04X", first, second);
    } else {
        std::snprintf(text, sizeof text, "invalid instruction 0x%04X", first);
    }
    raise(FaultKind::Undefined, pc, pc, text);
    return CoreEvent::Fault;
}

#undef MULCON_INLINE

// ---- Debugging ----------------------------------------------------------------------------------

void CpuCore::setBreakpoint(uint32_t address, bool set)
{
    address &= ~1u;
    const auto it = std::find(breakpoints_.begin(), breakpoints_.end(), address);
    if (set && it == breakpoints_.end()) {
        breakpoints_.push_back(address);
    } else if (!set && it != breakpoints_.end()) {
        breakpoints_.erase(it);
    }
    chooseLoop();
}

bool CpuCore::hasBreakpoint(uint32_t address) const
{
    return std::find(breakpoints_.begin(), breakpoints_.end(), address) != breakpoints_.end();
}

void CpuCore::setWatchpoint(uint32_t address, uint32_t length, bool read, bool write)
{
    clearWatchpoint(address, length);
    watches_.push_back(Watch{address, length, read, write});
    chooseLoop();
}

void CpuCore::clearWatchpoint(uint32_t address, uint32_t length)
{
    std::erase_if(watches_, [&](const Watch& w) { return w.address == address && w.length == length; });
    chooseLoop();
}

} // namespace mulcon::sim
