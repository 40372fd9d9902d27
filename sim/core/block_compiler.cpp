#include "block_compiler.h"

#include "core_observer.h"

#if defined(__x86_64__)
#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <xbyak/xbyak.h>

#if defined(__x86_64__)
#include <sys/mman.h>
#include <unistd.h>
#include <valgrind/valgrind.h>
#endif
#endif

namespace mulcon::sim {

using thumb::Op;

namespace {

// The flags an instruction writes and reads (bits: N and Z as one, C, V).
constexpr unsigned kNz = 1, kC = 2, kV = 4, kAll = 7;

unsigned flagsWritten(Op op)
{
    switch (op) {
    case Op::AddReg:
    case Op::SubReg:
    case Op::AddImm3:
    case Op::SubImm3:
    case Op::AddImm8:
    case Op::SubImm8:
    case Op::CmpImm:
    case Op::Adc:
    case Op::Sbc:
    case Op::Rsb:
    case Op::CmpReg:
    case Op::Cmn:
    case Op::CmpHigh:
        return kAll;
    case Op::LslImm:
    case Op::LsrImm:
    case Op::AsrImm:
        return kNz | kC;
    case Op::LslReg: // and C unless the amount is 0: C is not known written
    case Op::LsrReg:
    case Op::AsrReg:
    case Op::RorReg:
    case Op::Movs:
    case Op::MovImm:
    case Op::And:
    case Op::Eor:
    case Op::Orr:
    case Op::Bic:
    case Op::Mvn:
    case Op::Tst:
    case Op::Mul:
        return kNz;
    default:
        return 0;
    }
}

unsigned flagsRead(Op op)
{
    return op == Op::Adc || op == Op::Sbc ? kC : 0;
}

// Loads and stores leave the compiled code when they cannot complete there: every flag must then
// be as the instructions before left it.
bool mayLeave(Op op)
{
    return op >= Op::StrReg && op <= Op::Pop; // every access to memory but the folded literal's
}

} // namespace

bool BlockCompiler::covers(const thumb::Decoded& decoded)
{
    switch (decoded.op) {
    case Op::LdrLiteral:
        return false;
    case Op::AddHigh:
    case Op::MovHigh:
        return decoded.d != 15;
    case Op::Pop:
        return (decoded.imm & (1u << 15)) == 0;
    default:
        return flagsWritten(decoded.op) != 0 || mayLeave(decoded.op) ||
               (decoded.op >= Op::Adr && decoded.op <= Op::Revsh) || decoded.op == Op::LdrConst ||
               decoded.op == Op::Nop;
    }
}

bool BlockCompiler::indirectCompiled(const thumb::Decoded& decoded)
{
    return ((decoded.op == Op::Bx || decoded.op == Op::Blx) && decoded.m != 15) ||
           (decoded.op == Op::Pop && (decoded.imm & (1u << 15)) != 0);
}

bool BlockCompiler::branchCompiled(Op op)
{
    return (op >= Op::BEq && op <= Op::Bl) || (op >= Op::CmpImmBEq && op <= Op::CmpRegBNe);
}

#if defined(__x86_64__)

namespace {

using namespace Xbyak::util;

// A load with its peripheral access inline (~450 with kept registers written back and read again),
// with margin; a block's end, its chaining and its exits.
constexpr size_t kBytesPerInstruction = 512;
constexpr size_t kBlockBytes = 512;

} // namespace

// The code buffer as one shared memory object mapped twice: the emitter writes through one view and
// the host runs the other, so no page is ever writable and executable at once and no compile
// changes a protection. Code is position-independent within the buffer (jumps inside it are
// relative, calls out go through a register), so only the addresses handed out move by `delta`.
class CodeViews {
  public:
    explicit CodeViews(size_t bytes) : bytes_(bytes)
    {
        const int fd = memfd_create("mulcon-code", MFD_CLOEXEC);
        if (fd < 0) {
            throw std::runtime_error("no memory object for compiled code");
        }
        void* writable = MAP_FAILED;
        void* executable = MAP_FAILED;
        if (ftruncate(fd, static_cast<off_t>(bytes)) == 0) {
            writable = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            executable = mmap(nullptr, bytes, PROT_READ | PROT_EXEC, MAP_SHARED, fd, 0);
        }
        close(fd);
        if (writable == MAP_FAILED || executable == MAP_FAILED) {
            unmap(writable);
            unmap(executable);
            throw std::runtime_error("no mapping for compiled code");
        }
        writable_ = static_cast<uint8_t*>(writable);
        executable_ = static_cast<uint8_t*>(executable);
    }
    ~CodeViews()
    {
        unmap(writable_);
        unmap(executable_);
    }
    CodeViews(const CodeViews&) = delete;
    CodeViews& operator=(const CodeViews&) = delete;

  protected:
    uint8_t* writableView() const { return writable_; }
    // The executable view's address of `at` in the writable one.
    const uint8_t* runnable(const uint8_t* at) const { return executable_ + (at - writable_); }
    // ... and back.
    const uint8_t* writable(const uint8_t* at) const { return writable_ + (at - executable_); }
    // Code written through the other view from `at` on: a host that translates code (valgrind, for
    // the fixed workload's measure) sees no change of its own view and must be told; a no-op else.
    void written(const uint8_t* at, size_t bytes) const { VALGRIND_DISCARD_TRANSLATIONS(runnable(at), bytes); }

  private:
    void unmap(void* view) const
    {
        if (view != MAP_FAILED && view != nullptr) {
            munmap(view, bytes_);
        }
    }
    size_t bytes_;
    uint8_t* writable_ = nullptr;
    uint8_t* executable_ = nullptr;
};

// The registers an instruction names, to choose those a trace keeps in the host's: a guess, as any
// register is right wherever it is kept.
uint32_t registersNamed(const thumb::Decoded& i)
{
    const uint32_t d = 1u << i.d, n = 1u << i.n, m = 1u << i.m;
    if ((i.op >= Op::BEq && i.op <= Op::B) || i.op == Op::Cps || i.op == Op::Nop) {
        return 0;
    }
    switch (i.op) {
    case Op::Push:
    case Op::Pop:
    case Op::Ldm:
    case Op::Stm:
        return (i.imm & 0xFFu) | n;
    case Op::Bl:
        return 1u << 14;
    case Op::Bx:
        return m;
    case Op::Blx:
        return m | 1u << 14;
    case Op::MovImm:
    case Op::Adr:
    case Op::LdrConst:
        return d;
    case Op::CmpImm:
    case Op::CmpImmBEq:
    case Op::CmpImmBNe:
        return n;
    case Op::CmpReg:
    case Op::CmpRegBEq:
    case Op::CmpRegBNe:
    case Op::CmpHigh:
    case Op::Tst:
    case Op::Cmn:
        return n | m;
    case Op::AddReg:
    case Op::SubReg:
    case Op::And:
    case Op::Eor:
    case Op::LslReg:
    case Op::LsrReg:
    case Op::AsrReg:
    case Op::Adc:
    case Op::Sbc:
    case Op::RorReg:
    case Op::Orr:
    case Op::Mul:
    case Op::Bic:
    case Op::AddHigh:
        return d | n | m;
    default:
        break;
    }
    if (i.op >= Op::StrReg && i.op <= Op::LdrshReg) {
        return d | n | m;
    }
    // The rest name d with n (an immediate's base) or m (a one-operand operation's source).
    const bool fromM = (i.op >= Op::LslImm && i.op <= Op::Movs) || i.op == Op::Rsb || i.op == Op::Mvn ||
                       i.op == Op::MovHigh || (i.op >= Op::Sxth && i.op <= Op::Revsh);
    return d | (fromM ? m : n);
}

// The registers an instruction may write (more is harmless: a kept register is written back).
uint32_t registersWritten(const thumb::Decoded& i)
{
    switch (i.op) {
    case Op::StrReg:
    case Op::StrhReg:
    case Op::StrbReg:
    case Op::StrImm:
    case Op::StrbImm:
    case Op::StrhImm:
    case Op::StrSp:
    case Op::CmpImm:
    case Op::CmpReg:
    case Op::Cmn:
    case Op::CmpHigh:
    case Op::Tst:
    case Op::CmpImmBEq:
    case Op::CmpImmBNe:
    case Op::CmpRegBEq:
    case Op::CmpRegBNe:
    case Op::Bx:
        return 0;
    case Op::Push:
    case Op::Stm:
        return 1u << i.n;
    default:
        return registersNamed(i); // the rest write what they name, or less
    }
}

// Registers while compiled code runs: rbx the guest registers, r12 the frame, r13 RAM, r14 flash,
// r15 the cycles and rbp the lag (in the frame again at the exit). A trace that loops keeps its
// loops' most named guest registers in esi, edi, r8 and r9 (the core's copy stale meanwhile: written
// back at every way out and before every call out, read again after one). rax, rcx, rdx, r10 and
// r11 are scratch.
class BlockCompiler::Emitter : private CodeViews, public Xbyak::CodeGenerator {
  public:
    Emitter(const NativeTarget& target, size_t codeBytes)
        : CodeViews(codeBytes), Xbyak::CodeGenerator(codeBytes, writableView()), target_(target)
    {
        for (unsigned n = 0; n < 16; ++n) {
            memory_.push_back(memoryOf(n));
        }
        emitPrologue();
    }

    bool fits(size_t blocks, size_t instructions) const
    {
        return getSize() + blocks * kBlockBytes + instructions * kBytesPerInstruction <= maxSize_;
    }

    void flush()
    {
        linkable_.clear();
        waiting_.clear();
        reset();
        emitPrologue();
        written(getCode(), maxSize_);
    }

    const uint8_t* compile(const std::vector<BlockPlan>& trace)
    {
        const uint8_t* start = getCurr();
        emitTrace(trace);
        if (trace.front().endCompiled) {
            linkable_.insert(runnable(start));
            linkWaiting(trace.front(), start);
        }
        written(start, static_cast<size_t>(getCurr() - start));
        return runnable(start);
    }

    uintptr_t run(const uint8_t* code, NativeFrame& frame) const
    {
        using Entry = uintptr_t (*)(NativeFrame*, const uint8_t*);
        return reinterpret_cast<Entry>(const_cast<uint8_t*>(runnable(getCode())))(&frame, code);
    }

  private:
    // Displacements from rbx of what lies in the core beside the registers.
    int32_t fromRegisters(const void* at) const
    {
        return static_cast<int32_t>(reinterpret_cast<intptr_t>(at) - reinterpret_cast<intptr_t>(target_.registers));
    }
    Xbyak::Address memoryOf(unsigned n) const { return dword[rbx + 4 * static_cast<int>(n)]; }
    bool kept(unsigned n) const { return (kept_ & (1u << n)) != 0; }
    // A guest register where the trace keeps it: a host register or the core's.
    const Xbyak::Operand& reg(unsigned n) const
    {
        if (kept(n)) {
            return host_[n];
        }
        return memory_[n];
    }
    // Its low byte or halfword into `to`, widened as `isSigned` says.
    void widen(const Xbyak::Reg32& to, unsigned n, unsigned bytes, bool isSigned)
    {
        if (kept(n)) {
            const Xbyak::Reg part = bytes == 1 ? Xbyak::Reg(host_[n].cvt8()) : Xbyak::Reg(host_[n].cvt16());
            isSigned ? movsx(to, part) : movzx(to, part);
        } else {
            const Xbyak::Address part =
                bytes == 1 ? byte[rbx + 4 * static_cast<int>(n)] : word[rbx + 4 * static_cast<int>(n)];
            isSigned ? movsx(to, part) : movzx(to, part);
        }
    }

    // The blocks of the trace that lie in a loop within it (one a block goes on at again).
    static std::vector<bool> looping(const std::vector<BlockPlan>& trace)
    {
        std::vector<bool> in(trace.size());
        for (size_t k = 0; k < trace.size(); ++k) {
            for (size_t j = 0; j <= k; ++j) {
                if (trace[j].first == trace[k].target || trace[j].first == trace[k].next) {
                    std::fill(in.begin() + static_cast<ptrdiff_t>(j), in.begin() + static_cast<ptrdiff_t>(k) + 1, true);
                }
            }
        }
        return in;
    }
    // The registers most named in the trace's loops (twice at least) into host registers, R15 never:
    // kept they save a loop's turns their loads and stores, but cost every entry and way out, which
    // code run once through does not pay back.
    void chooseKept(const std::vector<BlockPlan>& trace)
    {
        const std::vector<bool> inLoop = looping(trace);
        std::array<unsigned, 16> named{};
        uint32_t written = 0;
        const auto count = [&](const thumb::Decoded& i, bool looped) {
            written |= registersWritten(i); // anywhere in the trace: what its ways out write back
            for (uint32_t bits = looped ? registersNamed(i) & 0x7FFFu : 0; bits != 0; bits &= bits - 1) {
                ++named[static_cast<size_t>(__builtin_ctz(bits))];
            }
        };
        for (size_t k = 0; k < trace.size(); ++k) {
            for (const BlockInstruction& at : trace[k].straight) {
                count(at.decoded, inLoop[k]);
            }
            count(trace[k].end.decoded, inLoop[k]);
        }
        kept_ = 0;
        for (const Xbyak::Reg32& host : kKeeping) {
            const auto most = std::max_element(named.begin(), named.end());
            if (*most < 2) {
                break;
            }
            const auto n = static_cast<size_t>(most - named.begin());
            host_[n] = host;
            kept_ |= 1u << n;
            *most = 0;
        }
        dirty_ = kept_ & written;
    }
    // The kept registers the trace writes into the core's (before a way out or a call out), all kept
    // ones from it (at the entry and after a call).
    void writeBack()
    {
        for (uint32_t bits = dirty_; bits != 0; bits &= bits - 1) {
            const auto n = static_cast<unsigned>(__builtin_ctz(bits));
            mov(memoryOf(n), host_[n]);
        }
    }
    void reload()
    {
        for (uint32_t bits = kept_; bits != 0; bits &= bits - 1) {
            const auto n = static_cast<unsigned>(__builtin_ctz(bits));
            mov(host_[n], memoryOf(n));
        }
    }

    // enter(frame, code): saves the host's registers, loads the fixed ones and jumps to the code;
    // `exit_` restores them and returns rax (the slot to go on at).
    void emitPrologue()
    {
        push(rbx);
        push(rbp);
        push(r12);
        push(r13);
        push(r14);
        push(r15);
        sub(rsp, 8); // calls out keep the stack aligned
        mov(r12, rdi);
        mov(rbx, reinterpret_cast<size_t>(target_.registers));
        mov(r13, reinterpret_cast<size_t>(target_.ram));
        mov(r14, reinterpret_cast<size_t>(target_.flash));
        mov(r15, qword[r12 + offsetof(NativeFrame, cycles)]);
        mov(rbp, qword[r12 + offsetof(NativeFrame, lag)]);
        jmp(rsi);
        exit_ = getCurr();
        mov(qword[r12 + offsetof(NativeFrame, cycles)], r15);
        mov(qword[r12 + offsetof(NativeFrame, lag)], rbp);
        add(rsp, 8);
        pop(r15);
        pop(r14);
        pop(r13);
        pop(r12);
        pop(rbp);
        pop(rbx);
        ret();
    }

    // Leaves for the interpreter at `slot`: to run its instruction (mid-block, counters the block
    // end's) or to enter its block (counters exact).
    void leave(uintptr_t slot, NativeFrame::Leave why)
    {
        writeBack();
        mov(rax, slot);
        mov(byte[r12 + offsetof(NativeFrame, leave)], why);
        jmp(exit_, T_NEAR);
    }

    // Why a way out is taken: an access for the interpreter (the bus, a fault), a store whose unit
    // in rcx may lie in RAM that holds code, a store over code.
    // A single store that may go to the bus comes back to `resume` after it.
    enum class Out : uint8_t { Access, Store, OverCode };
    struct Exit {
        Xbyak::Label label;
        const BlockInstruction* at;
        Out why;
        unsigned bytes;
        bool writeBack;
        Xbyak::Label resume;
    };
    // A way out before instruction `at`, emitted after the block.
    Exit& exitBefore(const BlockInstruction& at, Out why = Out::Access, unsigned bytes = 4, bool writeBack = false)
    {
        exits_.push_back(Exit{Xbyak::Label(), &at, why, bytes, writeBack, Xbyak::Label()});
        return exits_.back();
    }
    // A store outside RAM: to the bus when it is aligned and not to flash (a fault the interpreter's).
    void emitExit(Exit& exit)
    {
        L(exit.label);
        if (exit.why == Out::Store) {
            Xbyak::Label overCode, fault;
            cmp(rcx, target_.ramSize >> shiftOf(exit.bytes));
            jb(overCode, T_NEAR);
            if (exit.bytes > 1) {
                test(eax, exit.bytes - 1);
                jnz(fault, T_NEAR);
            }
            cmp(eax, target_.flashSize);
            jb(fault, T_NEAR);
            const auto writeBack = [&] {
                if (exit.writeBack) {
                    add(eax, 4);
                    mov(reg(exit.at->decoded.n), eax);
                }
            };
            callBus(*exit.at, exit.bytes, true, writeBack);
            writeBack();
            jmp(exit.resume, T_NEAR);
            L(fault);
            leave(exit.at->slot, NativeFrame::Uncovered);
            L(overCode);
        }
        leave(exit.at->slot, exit.why == Out::Access ? NativeFrame::Uncovered : NativeFrame::Refused);
    }

    // The bus access of the instruction at `at`, its address in eax (a store's value its register):
    // made by the core as the interpreter makes it, at the access's own cycle. On with the value read
    // in edx and the address in eax; a fault leaves for the interpreter to report it, and a limit
    // brought before the block's end (or its code dropped meanwhile) leaves after the instruction,
    // which `complete` finishes.
    template <class Complete> void callBus(const BlockInstruction& at, unsigned bytes, bool write, Complete complete)
    {
        Xbyak::Label done, stop;
        mov(qword[r12 + offsetof(NativeFrame, cycles)], r15);
        mov(qword[r12 + offsetof(NativeFrame, lag)], rbp);
        push(rax); // twice: the stack stays aligned for the call
        push(rax);
        writeBack();
        if (write) {
            mov(ecx, reg(at.decoded.d));
        } else {
            xor_(ecx, ecx);
        }
        mov(edx, eax);
        mov(rdi, reinterpret_cast<size_t>(target_.context));
        mov(rsi, at.slot);
        mov(r8d, bytes | (write ? NativeTarget::kBusWrite : 0));
        mov(rax, reinterpret_cast<size_t>(target_.bus));
        call(rax);
        pop(rcx);
        pop(rcx);
        mov(r15, qword[r12 + offsetof(NativeFrame, cycles)]);
        mov(rbp, qword[r12 + offsetof(NativeFrame, lag)]);
        reload();
        mov(rdx, rax);
        shr(rdx, 32); // the status
        jz(done, T_NEAR);
        test(edx, static_cast<uint32_t>(NativeTarget::kBusFault));
        jz(stop, T_NEAR);
        leave(at.slot, NativeFrame::Faulted);
        L(stop);
        mov(edx, eax);
        mov(eax, ecx);
        complete();
        writeBack();
        // The counters exact at the next instruction, as the interpreter enters its block.
        mov(rax, at.slot + target_.slotBytes);
        mov(ecx, dword[rax + static_cast<int>(target_.toEndField)]);
        sub(r15, rcx);
        mov(ecx, dword[rax + static_cast<int>(target_.lagToEndField)]);
        sub(rbp, rcx);
        mov(byte[r12 + offsetof(NativeFrame, leave)], NativeFrame::Enter);
        jmp(exit_, T_NEAR);
        L(done);
        mov(edx, eax);
        mov(eax, ecx);
    }

    // The trace's blocks one after the other, each going on into the next on the way it follows;
    // then the code off those ways (out of line), then the ways out before instructions.
    void emitTrace(const std::vector<BlockPlan>& trace)
    {
        exits_.clear();
        tails_.clear();
        told_.clear();
        trace_ = &trace;
        starts_ = std::deque<Xbyak::Label>(trace.size());
        chooseKept(trace);
        reload();
        for (current_ = 0; current_ < trace.size(); ++current_) {
            L(starts_[current_]);
            emitBlock(trace[current_]);
        }
        for (size_t i = 0; i < tails_.size(); ++i) { // a tail may add tails
            const Tail& tail = tails_[i];
            L(tails_[i].label);
            if (tail.plan != nullptr) {
                tellTaken(*tail.plan);
                goOn(tail.plan->target, tail.cycles);
            } else if (tail.chained) {
                mov(rax, tail.slot);
                chainFromRax(tail.cycles);
            } else {
                backAtLimit(tail.slot, tail.cycles, tail.toEnd);
            }
        }
        for (Exit& exit : exits_) {
            emitExit(exit);
        }
        for (Told& told : told_) {
            L(told.first);
            callTaken(*told.plan, told.indirect);
            jmp(told.back, T_NEAR);
        }
        exits_.clear();
        tails_.clear();
        told_.clear();
    }
    // Code emitted after the trace's blocks, at the returned label: a taken branch of `plan`, or
    // the way back to the interpreter at `slot` after an end of `cycles` (the limit reached, the
    // cycles there counted to the end of that slot's block, `toEnd` more).
    Xbyak::Label& tail(const BlockPlan* plan, uintptr_t slot, unsigned cycles, uint32_t toEnd = 0, bool chained = false)
    {
        tails_.push_back(Tail{Xbyak::Label(), plan, slot, cycles, toEnd, chained});
        return tails_.back().label;
    }

    void emitBlock(const BlockPlan& plan)
    {
        // Which flags each instruction must leave in the frame: those a later one reads before
        // writing them, and all at a way out (the end, a load or store that may leave).
        std::vector<unsigned> live(plan.straight.size());
        unsigned after = kAll;
        for (size_t i = plan.straight.size(); i-- > 0;) {
            const Op op = plan.straight[i].decoded.op;
            live[i] = after;
            after = (after & ~flagsWritten(op)) | flagsRead(op) | (mayLeave(op) ? kAll : 0);
        }
        inEax_ = kNoRegister; // a block's start is jumped to
        for (size_t i = 0; i < plan.straight.size(); ++i) {
            emitStraight(plan.straight[i], live[i], i == 0 ? Op::Nop : plan.straight[i - 1].decoded.op);
        }
        held_ = std::exchange(inEax_, kNoRegister); // for the end's compare
        if (plan.endCompiled) {
            emitEnd(plan);
        } else {
            leave(plan.end.slot, NativeFrame::Uncovered);
        }
        held_ = kNoRegister;
    }

    // The flags of the host instruction just emitted (C: its carry, or no borrow for a subtract).
    void keepFlags(unsigned live, unsigned written, bool subtract)
    {
        if ((live & written & kC) != 0) {
            if (subtract) {
                setnc(byte[r12 + offsetof(NativeFrame, carry)]);
            } else {
                setc(byte[r12 + offsetof(NativeFrame, carry)]);
            }
        }
        if ((live & written & kV) != 0) {
            seto(byte[r12 + offsetof(NativeFrame, overflow)]);
        }
    }
    // N and Z from eax (rax's upper half zero).
    void keepNz(unsigned live)
    {
        if ((live & kNz) != 0) {
            mov(qword[r12 + offsetof(NativeFrame, nz)], rax);
        }
    }
    // A register as an operand: the PC reads as the instruction's address plus 4.
    void loadOperand(const Xbyak::Reg32& to, unsigned n, uint32_t pc)
    {
        if (n == 15) {
            mov(to, pc + 4);
        } else {
            mov(to, reg(n));
        }
    }
    // Shift_C() by the bottom byte of Rm: an amount of 0 leaves the value and C; beyond 32 the
    // amount is brought to one with the same result and carry (in 64 bits: LSL's carry is then bit
    // 32, LSR's and ASR's the host's).
    void shiftByRegister(const thumb::Decoded& i, unsigned live)
    {
        Xbyak::Label none;
        const Xbyak::Address carry = byte[r12 + offsetof(NativeFrame, carry)];
        widen(ecx, i.m, 1, false);
        if (i.op == Op::AsrReg) {
            movsxd(rax, reg(i.n));
        } else {
            mov(eax, reg(i.n));
        }
        test(ecx, ecx);
        jz(none, T_NEAR);
        switch (i.op) {
        case Op::LslReg:
        case Op::LsrReg:
            mov(edx, 33);
            cmp(ecx, edx);
            cmova(ecx, edx);
            if (i.op == Op::LslReg) {
                shl(rax, cl);
                bt(rax, 32);
            } else {
                shr(rax, cl);
            }
            if ((live & kC) != 0) {
                setc(carry);
            }
            break;
        case Op::AsrReg:
            mov(edx, 32);
            cmp(ecx, edx);
            cmova(ecx, edx);
            sar(rax, cl);
            if ((live & kC) != 0) {
                setc(carry);
            }
            break;
        default: // ROR: C is the result's top bit, also for a multiple of 32
            ror(eax, cl);
            if ((live & kC) != 0) {
                bt(eax, 31);
                setc(carry);
            }
            break;
        }
        L(none);
        if (i.op != Op::RorReg) {
            mov(eax, eax); // the 64-bit shifts' upper half
        }
        mov(reg(i.d), eax);
        keepNz(live);
    }

    // The host's carry from the guest's C: still in the host's flags when the instruction before
    // (`previous`, in the same block) was an add or a subtract (there inverted).
    void carryIn(Op previous)
    {
        if (subtracts(previous)) {
            cmc();
        } else if (!adds(previous)) {
            mov(cl, byte[r12 + offsetof(NativeFrame, carry)]);
            add(cl, 0xFF);
        }
    }
    static bool adds(Op op)
    {
        return op == Op::AddReg || op == Op::Cmn || op == Op::AddImm3 || op == Op::AddImm8 || op == Op::Adc ||
               op == Op::Sbc;
    }
    static bool subtracts(Op op)
    {
        return op == Op::SubReg || op == Op::CmpReg || op == Op::SubImm3 || op == Op::SubImm8 || op == Op::CmpImm ||
               op == Op::Rsb || op == Op::CmpHigh;
    }

    void emitStraight(const BlockInstruction& at, unsigned live, Op previous)
    {
        const thumb::Decoded& i = at.decoded;
        const unsigned written = flagsWritten(i.op);
        held_ = std::exchange(inEax_, kNoRegister);
        switch (i.op) {
        case Op::LslImm:
            loadEax(i.m);
            shl(eax, static_cast<uint8_t>(i.imm));
            keepFlags(live, written, false);
            resultFromEax(i.d, live);
            return;
        case Op::LsrImm: // in 64 bits: a shift by 32 is one there
            loadEax(i.m);
            shr(rax, static_cast<uint8_t>(i.imm));
            keepFlags(live, written, false);
            resultFromEax(i.d, live);
            return;
        case Op::AsrImm:
            movsxd(rax, reg(i.m));
            sar(rax, static_cast<uint8_t>(i.imm));
            keepFlags(live, written, false);
            mov(eax, eax);
            resultFromEax(i.d, live);
            return;
        case Op::Movs:
            loadEax(i.m);
            resultFromEax(i.d, live);
            return;
        case Op::LslReg:
        case Op::LsrReg:
        case Op::AsrReg:
        case Op::RorReg:
            shiftByRegister(i, live);
            return;
        case Op::MovImm:
            mov(reg(i.d), i.imm);
            if ((live & kNz) != 0) {
                mov(qword[r12 + offsetof(NativeFrame, nz)], i.imm);
            }
            return;
        case Op::AddReg:
        case Op::Cmn:
            loadEax(i.n);
            add(eax, reg(i.m));
            break;
        case Op::SubReg:
        case Op::CmpReg:
            loadEax(i.n);
            sub(eax, reg(i.m));
            break;
        case Op::AddImm3:
        case Op::AddImm8:
            loadEax(i.n);
            add(eax, i.imm);
            break;
        case Op::SubImm3:
        case Op::SubImm8:
        case Op::CmpImm:
            loadEax(i.n);
            sub(eax, i.imm);
            break;
        case Op::Adc:
            loadEax(i.n);
            carryIn(previous);
            adc(eax, reg(i.m));
            break;
        case Op::Sbc: // Rn + NOT(Rm) + C
            mov(edx, reg(i.m));
            not_(edx);
            loadEax(i.n);
            carryIn(previous);
            adc(eax, edx);
            break;
        case Op::Rsb: // RSBS Rd, Rn, #0: Rn in m
            xor_(eax, eax);
            sub(eax, reg(i.m));
            break;
        case Op::CmpHigh:
            loadOperand(eax, i.n, at.pc);
            loadOperand(edx, i.m, at.pc);
            sub(eax, edx);
            break;
        case Op::And:
        case Op::Tst:
            loadEax(i.n);
            and_(eax, reg(i.m));
            break;
        case Op::Eor:
            loadEax(i.n);
            xor_(eax, reg(i.m));
            break;
        case Op::Orr:
            loadEax(i.n);
            or_(eax, reg(i.m));
            break;
        case Op::Mul:
            loadEax(i.n);
            imul(eax, reg(i.m));
            break;
        case Op::Bic:
            loadEax(i.m);
            not_(eax);
            and_(eax, reg(i.n));
            break;
        case Op::Mvn:
            loadEax(i.m);
            not_(eax);
            break;
        default:
            emitOther(at);
            return;
        }
        // The arithmetic and logical operations: flags, then the result where it is written.
        keepFlags(live, written, subtracts(i.op));
        const bool compares =
            i.op == Op::Cmn || i.op == Op::CmpReg || i.op == Op::CmpImm || i.op == Op::CmpHigh || i.op == Op::Tst;
        if (compares) {
            keepNz(live);
        } else {
            resultFromEax(i.d, live);
        }
    }
    // eax from a guest register, unless the instruction just before left that register's value
    // there (its store then no round trip for the next to wait on).
    void loadEax(unsigned n)
    {
        if (n != std::exchange(held_, kNoRegister)) {
            mov(eax, reg(n));
        }
    }
    // The result in eax (rax's upper half zero) into register d, N and Z from it.
    void resultFromEax(unsigned d, unsigned live)
    {
        mov(reg(d), eax);
        keepNz(live);
        inEax_ = d;
    }

    // Moves, address arithmetic, extends and reverses (no flags), then loads and stores.
    void emitOther(const BlockInstruction& at)
    {
        const thumb::Decoded& i = at.decoded;
        switch (i.op) {
        case Op::AddHigh:
            loadOperand(eax, i.n, at.pc);
            loadOperand(edx, i.m, at.pc);
            add(eax, edx);
            break;
        case Op::MovHigh:
            loadOperand(eax, i.m, at.pc);
            break;
        case Op::Adr: // Align(PC, 4) + imm
            mov(reg(i.d), ((at.pc + 4) & ~3u) + i.imm);
            return;
        case Op::LdrConst:
            mov(reg(i.d), i.imm);
            return;
        case Op::AddRdSp:
        case Op::AddSp:
            mov(eax, reg(13));
            add(eax, i.imm);
            break;
        case Op::SubSp:
            mov(eax, reg(13));
            sub(eax, i.imm);
            break;
        case Op::Sxth:
            widen(eax, i.m, 2, true);
            break;
        case Op::Sxtb:
            widen(eax, i.m, 1, true);
            break;
        case Op::Uxth:
            widen(eax, i.m, 2, false);
            break;
        case Op::Uxtb:
            widen(eax, i.m, 1, false);
            break;
        case Op::Rev:
            loadEax(i.m);
            bswap(eax);
            break;
        case Op::Rev16:
            loadEax(i.m);
            mov(edx, eax);
            and_(eax, 0x00FF00FF);
            shl(eax, 8);
            shr(edx, 8);
            and_(edx, 0x00FF00FF);
            or_(eax, edx);
            break;
        case Op::Revsh:
            widen(eax, i.m, 2, false);
            rol(ax, 8);
            movsx(eax, ax);
            break;
        case Op::Nop:
            return;
        default:
            emitAccess(at);
            return;
        }
        if (i.d == 13 && (i.op == Op::AddHigh || i.op == Op::MovHigh)) {
            and_(eax, ~3u); // the SP keeps bits 1:0 zero
        }
        mov(reg(i.d), eax);
        inEax_ = i.d;
    }

    // A single access's address into eax (an LDM or STM of one register, with write-back: the
    // base alone, its list in imm).
    void address(const thumb::Decoded& i, bool registerOffset, bool writeBack)
    {
        loadEax(i.n);
        if (registerOffset) {
            add(eax, reg(i.m));
        } else if (i.imm != 0 && !writeBack) {
            add(eax, i.imm);
        }
    }
    // rcx: the address's offset in RAM in units of `bytes`, rotated (see CpuCore::ramUnits_).
    void ramUnit(unsigned bytes)
    {
        lea(ecx, ptr[eax - static_cast<int>(target_.ramBase)]);
        if (bytes > 1) {
            ror(ecx, bytes == 4 ? 2 : 1);
        }
    }
    static unsigned shiftOf(unsigned bytes) { return bytes == 4 ? 2 : bytes == 2 ? 1 : 0; }

    // Into edx from [base + index * scale], widened as the load says.
    void loadValue(const Xbyak::RegExp& from, unsigned bytes, bool isSigned)
    {
        if (bytes == 4) {
            mov(edx, dword[from]);
        } else if (bytes == 2) {
            isSigned ? movsx(edx, word[from]) : movzx(edx, word[from]);
        } else {
            isSigned ? movsx(edx, byte[from]) : movzx(edx, byte[from]);
        }
    }

    void emitLoad(const BlockInstruction& at, unsigned bytes, bool isSigned, bool registerOffset, bool writeBack)
    {
        const thumb::Decoded& i = at.decoded;
        Xbyak::Label& out = exitBefore(at).label;
        Xbyak::Label inFlash, loaded, bus, call;
        address(i, registerOffset, writeBack);
        ramUnit(bytes);
        cmp(rcx, target_.ramSize >> shiftOf(bytes));
        jae(inFlash, T_NEAR);
        loadValue(r13 + rcx * static_cast<int>(bytes), bytes, isSigned);
        L(loaded);
        if (writeBack) {
            add(eax, 4);
            mov(reg(i.n), eax); // before the value: a loaded base keeps the loaded value
        }
        mov(reg(i.d), edx);
        Xbyak::Label done;
        jmp(done, T_NEAR);
        L(inFlash);
        if (bytes > 1) {
            test(eax, bytes - 1);
            jnz(out, T_NEAR);
        }
        cmp(eax, target_.flashSize);
        jae(bus, T_NEAR);
        loadValue(r14 + rax, bytes, isSigned);
        jmp(loaded, T_NEAR);
        // A read the bus promised to repeat, at its cycle (the block end's less the slot's figure).
        L(bus);
        cmp(eax, dword[rbx + fromRegisters(target_.repeatedAddress)]);
        jne(call, T_NEAR);
        cmp(dword[rbx + fromRegisters(target_.repeatedPc)], at.pc);
        jne(call, T_NEAR);
        cmp(dword[rbx + fromRegisters(target_.repeatedBytes)], bytes);
        jne(call, T_NEAR);
        mov(rdx, at.slot);
        mov(edx, dword[rdx + static_cast<int>(target_.toEndField)]);
        mov(rcx, r15);
        sub(rcx, rdx);
        add(rcx, 1);
        cmp(rcx, qword[rbx + fromRegisters(target_.repeatedUntil)]);
        jae(call, T_NEAR);
        mov(edx, dword[rbx + fromRegisters(target_.repeatedValue)]);
        extend(bytes, isSigned);
        jmp(loaded, T_NEAR);
        L(call);
        callBus(at, bytes, false, [&] {
            extend(bytes, isSigned);
            if (writeBack) {
                add(eax, 4);
                mov(reg(i.n), eax);
            }
            mov(reg(i.d), edx);
        });
        extend(bytes, isSigned);
        jmp(loaded, T_NEAR);
        L(done);
    }
    // A narrow value from the bus in edx, widened as its load says.
    void extend(unsigned bytes, bool isSigned)
    {
        if (isSigned) {
            bytes == 2 ? movsx(edx, dx) : movsx(edx, dl);
        }
    }

    void emitStore(const BlockInstruction& at, unsigned bytes, bool registerOffset, bool writeBack)
    {
        const thumb::Decoded& i = at.decoded;
        Exit& exit = exitBefore(at, Out::Store, bytes, writeBack);
        Xbyak::Label& out = exit.label;
        address(i, registerOffset, writeBack);
        ramUnit(bytes);
        cmp(rcx, qword[rbx + fromRegisters(target_.codeFreeUnits + shiftOf(bytes))]);
        jae(out, T_NEAR);
        mov(edx, reg(i.d));
        if (bytes == 4) {
            mov(dword[r13 + rcx * 4], edx);
        } else if (bytes == 2) {
            mov(word[r13 + rcx * 2], dx);
        } else {
            mov(byte[r13 + rcx], dl);
        }
        add(qword[rbx + fromRegisters(target_.stores)], 1);
        if (writeBack) {
            add(eax, 4);
            mov(reg(i.n), eax);
        }
        L(exit.resume);
    }

    // A register list's words at eax, all in RAM (rcx their offset there), else out.
    void listInRam(unsigned count, Xbyak::Label& out)
    {
        const uint32_t bytes = 4 * count;
        if (bytes > target_.ramSize) {
            jmp(out, T_NEAR);
            return;
        }
        mov(ecx, eax);
        sub(ecx, target_.ramBase);
        test(ecx, 3);
        jnz(out, T_NEAR);
        cmp(ecx, target_.ramSize - bytes);
        ja(out, T_NEAR);
    }
    void storeList(uint32_t list, unsigned count)
    {
        for (int k = 0; list != 0; list &= list - 1, ++k) {
            mov(edx, reg(static_cast<unsigned>(__builtin_ctz(list))));
            mov(dword[r13 + rcx + 4 * k], edx);
        }
        add(qword[rbx + fromRegisters(target_.stores)], static_cast<int>(count));
    }
    void loadList(uint32_t list)
    {
        for (int k = 0; list != 0; list &= list - 1, ++k) {
            mov(edx, dword[r13 + rcx + 4 * k]);
            mov(reg(static_cast<unsigned>(__builtin_ctz(list))), edx);
        }
    }
    // Stores of lists go to RAM only while it holds no decoded code (the interpreter drops it).
    void noRamCode(const BlockInstruction& at)
    {
        Xbyak::Label& out = exitBefore(at, Out::OverCode).label;
        cmp(qword[rbx + fromRegisters(target_.codeFreeUnits)], 0);
        je(out, T_NEAR);
    }

    void emitAccess(const BlockInstruction& at)
    {
        const thumb::Decoded& i = at.decoded;
        switch (i.op) {
        case Op::StrReg:
            return emitStore(at, 4, true, false);
        case Op::StrhReg:
            return emitStore(at, 2, true, false);
        case Op::StrbReg:
            return emitStore(at, 1, true, false);
        case Op::StrImm:
        case Op::StrSp:
            return emitStore(at, 4, false, false);
        case Op::StrhImm:
            return emitStore(at, 2, false, false);
        case Op::StrbImm:
            return emitStore(at, 1, false, false);
        case Op::StmOne:
            return emitStore(at, 4, false, true);
        case Op::LdrsbReg:
            return emitLoad(at, 1, true, true, false);
        case Op::LdrReg:
            return emitLoad(at, 4, false, true, false);
        case Op::LdrhReg:
            return emitLoad(at, 2, false, true, false);
        case Op::LdrbReg:
            return emitLoad(at, 1, false, true, false);
        case Op::LdrshReg:
            return emitLoad(at, 2, true, true, false);
        case Op::LdrImm:
        case Op::LdrSp:
            return emitLoad(at, 4, false, false, false);
        case Op::LdrbImm:
            return emitLoad(at, 1, false, false, false);
        case Op::LdrhImm:
            return emitLoad(at, 2, false, false, false);
        case Op::LdmOne:
            return emitLoad(at, 4, false, false, true);
        default:
            break;
        }
        Xbyak::Label& out = exitBefore(at).label;
        const unsigned count = i.m;
        switch (i.op) {
        case Op::Push:
            mov(eax, reg(13));
            sub(eax, 4 * count);
            listInRam(count, out);
            noRamCode(at);
            storeList(i.imm, count);
            mov(reg(13), eax);
            return;
        case Op::Stm:
            mov(eax, reg(i.n));
            listInRam(count, out);
            noRamCode(at);
            storeList(i.imm, count);
            add(reg(i.n), 4 * count);
            return;
        case Op::Pop:
            mov(eax, reg(13));
            listInRam(count, out);
            loadList(i.imm);
            add(reg(13), 4 * count);
            return;
        case Op::Ldm:
            mov(eax, reg(i.n));
            listInRam(count, out);
            loadList(i.imm);
            if ((i.imm & (1u << i.n)) == 0) {
                add(reg(i.n), 4 * count); // written back only when the base is not loaded
            }
            return;
        default:
            jmp(out, T_NEAR); // covers() said no: never reached
            return;
        }
    }

    // A jump to `taken` when B<cond> is, from the frame's flags.
    void jumpIf(unsigned cond, Xbyak::Label& taken)
    {
        const Xbyak::Address z = dword[r12 + offsetof(NativeFrame, nz)];
        const Xbyak::Address nz = qword[r12 + offsetof(NativeFrame, nz)];
        const Xbyak::Address c = byte[r12 + offsetof(NativeFrame, carry)];
        const Xbyak::Address v = byte[r12 + offsetof(NativeFrame, overflow)];
        const bool inverted = (cond & 1u) != 0;
        switch (cond >> 1) {
        case 0: // EQ: the result's low half 0
            cmp(z, 0);
            inverted ? jne(taken, T_NEAR) : je(taken, T_NEAR);
            return;
        case 1: // CS
            cmp(c, 0);
            inverted ? je(taken, T_NEAR) : jne(taken, T_NEAR);
            return;
        case 2: // MI: the result 2^31 or more
            cmp(nz, 0x7FFFFFFF);
            inverted ? jbe(taken, T_NEAR) : ja(taken, T_NEAR);
            return;
        case 3: // VS
            cmp(v, 0);
            inverted ? je(taken, T_NEAR) : jne(taken, T_NEAR);
            return;
        default:
            break;
        }
        const auto isZero = [&](const Xbyak::Reg8& to) {
            cmp(z, 0);
            sete(to);
        };
        const auto isNegative = [&](const Xbyak::Reg8& to) {
            cmp(nz, 0x7FFFFFFF);
            seta(to);
        };
        switch (cond >> 1) {
        case 4: // HI: C and not Z
            isZero(cl);
            mov(al, c);
            not_(cl);
            and_(al, cl);
            and_(al, 1);
            break;
        case 5: // GE: N = V
            isNegative(al);
            xor_(al, v);
            xor_(al, 1);
            break;
        case 6: // GT: not Z and N = V
            isNegative(al);
            xor_(al, v);
            isZero(cl);
            or_(al, cl);
            xor_(al, 1);
            break;
        default: // the always condition never ends a B<cond>
            mov(al, 1);
            break;
        }
        test(al, al);
        inverted ? jz(taken, T_NEAR) : jnz(taken, T_NEAR);
    }

    // The host's flags as the last straight instruction's host operation left them, where they say
    // what B<cond> needs: after a subtract (C the inverse of the host's carry) for every condition,
    // after an add for those without HI and LS, after AND, ORR, EOR, BIC and TST for N and Z alone.
    static bool hostFlagsTell(Op last, unsigned cond)
    {
        switch (last) {
        case Op::SubReg:
        case Op::CmpReg:
        case Op::SubImm3:
        case Op::SubImm8:
        case Op::CmpImm:
        case Op::Rsb:
        case Op::CmpHigh:
            return true;
        case Op::AddReg:
        case Op::Cmn:
        case Op::AddImm3:
        case Op::AddImm8:
        case Op::Adc:
            return cond >> 1 != 4;
        case Op::And:
        case Op::Tst:
        case Op::Eor:
        case Op::Orr:
        case Op::Bic:
            return cond >> 1 == 0 || cond >> 1 == 2;
        default:
            return false;
        }
    }
    // The jump on the host's flags (see hostFlagsTell).
    void jumpOnHostFlags(Op last, unsigned cond, Xbyak::Label& taken)
    {
        const bool subtract = subtracts(last);
        switch (cond) {
        case 0: // EQ
            return je(taken, T_NEAR);
        case 1:
            return jne(taken, T_NEAR);
        case 2: // CS
            return subtract ? jae(taken, T_NEAR) : jc(taken, T_NEAR);
        case 3:
            return subtract ? jb(taken, T_NEAR) : jnc(taken, T_NEAR);
        case 4: // MI
            return js(taken, T_NEAR);
        case 5:
            return jns(taken, T_NEAR);
        case 6: // VS
            return jo(taken, T_NEAR);
        case 7:
            return jno(taken, T_NEAR);
        case 8: // HI (subtracts only)
            return ja(taken, T_NEAR);
        case 9:
            return jbe(taken, T_NEAR);
        case 10: // GE
            return jge(taken, T_NEAR);
        case 11:
            return jl(taken, T_NEAR);
        case 12: // GT
            return jg(taken, T_NEAR);
        default:
            return jle(taken, T_NEAR);
        }
    }

    // The cycles of the end, then on at `slot`: straight into its compiled code when its block
    // ends before the limit, else back to the interpreter to enter it. A block of this trace is
    // jumped to directly (`last`: the end is the last code of the block just emitted, so the next
    // block of the trace follows on without a jump); its figures are fixed while it is compiled.
    void goOn(uintptr_t slot, unsigned cycles, bool last = false)
    {
        const std::vector<BlockPlan>& trace = *trace_;
        const auto in =
            std::find_if(trace.begin(), trace.end(), [&](const BlockPlan& plan) { return plan.first == slot; });
        if (in == trace.end()) {
            if (const uint8_t* code = linked(slot)) {
                advance(slot, cycles, slotField(slot, target_.toEndField), slotField(slot, target_.lagToEndField));
                writeBack();
                jmp(writable(code), T_NEAR);
            } else if (inFlash(slot)) {
                // Through the slot until its trace is compiled, then straight (see linkWaiting).
                writeBack();
                jmp(tail(nullptr, slot, cycles, 0, true), T_NEAR);
                waiting_[slot].push_back(Waiting{getSize() - 4, cycles});
            } else {
                mov(rax, slot);
                chainFromRax(cycles);
            }
            return;
        }
        const auto index = static_cast<size_t>(in - trace.begin());
        advance(slot, cycles, in->toEnd, in->lagToEnd);
        if (!last || index != current_ + 1) {
            jmp(starts_[index], T_NEAR);
        }
    }
    // The counters past an end of `cycles` into a block of known figures, back to the interpreter
    // at `slot` when the block would end at the limit or beyond.
    void advance(uintptr_t slot, unsigned cycles, uint32_t toEnd, uint32_t lagToEnd)
    {
        Xbyak::Label& atLimit = tail(nullptr, slot, cycles, toEnd);
        add(r15, static_cast<int>(cycles + toEnd)); // the limit's tail takes the block's back off
        cmp(r15, qword[rbx + fromRegisters(target_.limit)]);
        jae(atLimit, T_NEAR);
        if (cycles - 1 + lagToEnd != 0) {
            add(rbp, static_cast<int>(cycles - 1 + lagToEnd));
        }
    }
    // The compiled code of a flash slot outside the trace, to jump to directly: one whose first
    // block ends in compiled code, so that its figures stay while it is compiled (the owner flushes
    // every trace when it drops one of flash; RAM's code comes and goes with its stores, and a block
    // that ends in the interpreter may grow as more of it is decoded: those are chained through
    // their slots).
    const uint8_t* linked(uintptr_t slot) const
    {
        if (!inFlash(slot)) {
            return nullptr;
        }
        const uint8_t* code = nullptr;
        std::memcpy(&code, reinterpret_cast<const void*>(slot + target_.nativeField), sizeof code);
        return linkable_.contains(code) ? code : nullptr;
    }
    bool inFlash(uintptr_t slot) const
    {
        const uintptr_t flashEnd = target_.flashSlots + uintptr_t{target_.flashSize / 2} * target_.slotBytes;
        return slot >= target_.flashSlots && slot < flashEnd;
    }
    // The jumps that wait for the trace just compiled at `plan`'s slot (from `start`) now go to it:
    // each through a stub after it that checks the limit on its figures, while the buffer has room.
    void linkWaiting(const BlockPlan& plan, const uint8_t* start)
    {
        const auto waiting = waiting_.find(plan.first);
        if (waiting == waiting_.end()) {
            return;
        }
        kept_ = dirty_ = 0; // the jumps wrote their traces' registers back
        for (const Waiting& jump : waiting->second) {
            constexpr size_t kStubBytes = 96;
            if (getSize() + kStubBytes > maxSize_) {
                break; // those left go on through the slot
            }
            const uint8_t* stub = getCurr();
            Xbyak::Label atLimit;
            add(r15, static_cast<int>(jump.cycles + plan.toEnd));
            cmp(r15, qword[rbx + fromRegisters(target_.limit)]);
            jae(atLimit, T_NEAR);
            if (jump.cycles - 1 + plan.lagToEnd != 0) {
                add(rbp, static_cast<int>(jump.cycles - 1 + plan.lagToEnd));
            }
            jmp(start, T_NEAR);
            L(atLimit);
            backAtLimit(plan.first, jump.cycles, plan.toEnd);
            uint8_t* const at = const_cast<uint8_t*>(getCode()) + jump.at;
            const auto displacement = static_cast<int32_t>(stub - (at + 4));
            std::memcpy(at, &displacement, sizeof displacement);
            written(at, sizeof displacement);
        }
        waiting_.erase(waiting);
    }
    static uint32_t slotField(uintptr_t slot, size_t field)
    {
        uint32_t value = 0;
        std::memcpy(&value, reinterpret_cast<const void*>(slot + field), sizeof value);
        return value;
    }
    // Back to the interpreter to enter `slot`'s block, the limit reached: the cycles counted to its
    // end taken back off (`toEnd`), the lag of the end of `cycles` added.
    void backAtLimit(uintptr_t slot, unsigned cycles, uint32_t toEnd)
    {
        if (toEnd != 0) {
            sub(r15, static_cast<int>(toEnd));
        }
        if (cycles > 1) {
            add(rbp, static_cast<int>(cycles - 1));
        }
        leave(slot, NativeFrame::Enter);
    }
    void addCycles(unsigned cycles)
    {
        if (cycles != 0) {
            add(r15, cycles);
        }
        if (cycles > 1) {
            add(rbp, cycles - 1);
        }
    }

    // A taken direct branch told: a saturating counter counted in place, its first count (out of
    // line) and every branch for an observer through the call.
    void tellTaken(const BlockPlan& plan)
    {
        if (!plan.telling) {
            return;
        }
        if (plan.counter != nullptr) {
            mov(rax, reinterpret_cast<size_t>(plan.counter));
            countInPlace(plan, false);
        } else {
            callTaken(plan, false);
        }
    }
    // The saturating counter at rax counted; a first count goes to the call after the trace.
    void countInPlace(const BlockPlan& plan, bool indirect)
    {
        told_.push_back(Told{Xbyak::Label(), Xbyak::Label(), &plan, indirect});
        Told& told = told_.back();
        cmp(byte[rax], 0);
        je(told.first, T_NEAR);
        cmp(byte[rax], 0xFF);
        adc(byte[rax], 0);
        L(told.back);
    }
    // The call that tells the end of `plan` taken: a direct branch, or an indirect one with its
    // target in r10d and slot in r11 (kept across the call).
    void callTaken(const BlockPlan& plan, bool indirect)
    {
        const thumb::Decoded& e = plan.end.decoded;
        if (indirect) {
            push(r11);
            push(r10);
        }
        writeBack();
        mov(rdi, reinterpret_cast<size_t>(target_.context));
        BranchKind kind = e.op == Op::Bl ? BranchKind::Call : BranchKind::Plain;
        if (indirect) {
            mov(esi, plan.end.pc);
            mov(edx, r10d);
            kind = e.op == Op::Blx ? BranchKind::Call : e.op == Op::Pop || e.m == 14 ? BranchKind::Return : kind;
        } else {
            mov(esi, plan.branchPc);
            mov(edx, plan.targetPc);
        }
        mov(ecx, static_cast<uint32_t>(kind));
        mov(rax, reinterpret_cast<size_t>(target_.taken));
        call(rax);
        reload();
        if (indirect) {
            pop(r10);
            pop(r11);
        }
    }

    // On at the slot in rax after an end of `cycles`: straight into its compiled code when its
    // block ends before the limit, else back to the interpreter to enter it.
    void chainFromRax(unsigned cycles)
    {
        Xbyak::Label back;
        writeBack();
        mov(rcx, qword[rax + static_cast<int>(target_.nativeField)]);
        test(rcx, rcx);
        jz(back, T_NEAR);
        mov(edx, dword[rax + static_cast<int>(target_.toEndField)]);
        lea(rdx, ptr[r15 + rdx + static_cast<int>(cycles)]);
        cmp(rdx, qword[rbx + fromRegisters(target_.limit)]);
        jae(back, T_NEAR);
        mov(r15, rdx);
        mov(edx, dword[rax + static_cast<int>(target_.lagToEndField)]);
        lea(rbp, ptr[rbp + rdx + static_cast<int>(cycles) - 1]);
        jmp(rcx);
        L(back);
        addCycles(cycles);
        mov(byte[r12 + offsetof(NativeFrame, leave)], NativeFrame::Enter);
        jmp(exit_, T_NEAR);
    }

    // r11: the slot of the code address in r10d (flash or RAM), else out; rax scratch.
    void slotOf(Xbyak::Label& out)
    {
        Xbyak::Label inRam, found;
        cmp(r10d, target_.flashSize);
        jae(inRam, T_NEAR);
        mov(r11d, r10d);
        shr(r11d, 1);
        imul(r11, r11, target_.slotBytes);
        mov(rax, target_.flashSlots);
        add(r11, rax);
        jmp(found, T_NEAR);
        L(inRam);
        lea(r11d, ptr[r10d - static_cast<int>(target_.ramBase)]);
        cmp(r11d, target_.ramSize);
        jae(out, T_NEAR);
        shr(r11d, 1);
        imul(r11, r11, target_.slotBytes);
        mov(rax, target_.ramSlots);
        add(r11, rax);
        L(found);
    }

    // BX Rm, BLX Rm and POP {..., PC} (BXWritePC, BLXWritePC, LoadWritePC) to Thumb code in flash or
    // RAM; anything else (an EXC_RETURN value among it, which lies in neither) the interpreter's, from
    // the start.
    void emitIndirect(const BlockPlan& plan)
    {
        const thumb::Decoded& e = plan.end.decoded;
        Xbyak::Label& out = exitBefore(plan.end).label;
        const bool popsPc = e.op == Op::Pop;
        const uint32_t count = e.m;
        if (popsPc) {
            mov(eax, reg(13));
            listInRam(count, out);
            mov(r10d, dword[r13 + rcx + static_cast<int>(4 * (count - 1))]);
        } else {
            mov(r10d, reg(e.m));
        }
        test(r10b, 1);
        jz(out, T_NEAR);
        and_(r10d, ~1u);
        slotOf(out);
        if (popsPc) {
            loadList(e.imm & 0xFFu);
            add(reg(13), 4 * count);
        } else if (e.op == Op::Blx) {
            mov(reg(14), (plan.end.pc + 2) | 1u); // after the target's register is read
        }
        const unsigned taken = popsPc ? 3 + count : 2;
        if (plan.telling && plan.counters != nullptr) {
            // The counter of this source and the target in r10d (see BranchCounts::hash).
            imul(ecx, r10d, BranchCounts::kToFactor);
            mov(edx, r10d);
            shr(edx, BranchCounts::kToShift);
            xor_(ecx, edx);
            xor_(ecx, plan.end.pc * BranchCounts::kFromFactor);
            and_(ecx, plan.mask);
            mov(rax, reinterpret_cast<size_t>(plan.counters));
            add(rax, rcx);
            countInPlace(plan, true);
        } else if (plan.telling) {
            callTaken(plan, true);
        }
        mov(rax, r11);
        chainFromRax(taken);
    }

    // CPSID/CPSIE I where it ends no run: unprivileged (no change), no change, or a change with no
    // observer to tell and, clearing PRIMASK, no exception pending; else the interpreter's.
    void emitCps(const BlockPlan& plan)
    {
        Xbyak::Label& out = exitBefore(plan.end).label;
        Xbyak::Label privileged, done;
        const uint32_t masked = plan.end.decoded.imm != 0 ? 1 : 0;
        cmp(dword[rbx + fromRegisters(target_.ipsr)], 0);
        jne(privileged, T_NEAR);
        test(byte[rbx + fromRegisters(target_.control)], 1);
        jnz(done, T_NEAR);
        L(privileged);
        cmp(byte[rbx + fromRegisters(target_.primask)], static_cast<uint8_t>(masked));
        je(done, T_NEAR);
        cmp(qword[rbx + fromRegisters(target_.observer)], 0);
        jne(out, T_NEAR);
        if (masked == 0) {
            cmp(byte[rbx + fromRegisters(target_.exceptionPending)], 0);
            jne(out, T_NEAR);
        }
        mov(byte[rbx + fromRegisters(target_.primask)], static_cast<uint8_t>(masked));
        L(done);
        goOn(plan.next, 1, true);
    }

    void emitEnd(const BlockPlan& plan)
    {
        const thumb::Decoded& e = plan.end.decoded;
        if (indirectCompiled(e)) {
            emitIndirect(plan);
            return;
        }
        if (e.op == Op::Cps) {
            emitCps(plan);
            return;
        }
        const unsigned takenCycles = e.op == Op::Bl ? 3 : 2;
        if (e.op == Op::B || e.op == Op::Bl) {
            if (e.op == Op::Bl) {
                mov(reg(14), (plan.end.pc + 4) | 1u);
            }
            tellTaken(plan);
            goOn(plan.target, takenCycles, true);
            return;
        }
        // The taken way out of line, the way past the branch on.
        Xbyak::Label& taken = tail(&plan, plan.target, takenCycles);
        if (e.op >= Op::CmpImmBEq) {
            // The compare's cycle is its block's; N, Z, C, V all kept.
            loadEax(e.n);
            if (e.op == Op::CmpImmBEq || e.op == Op::CmpImmBNe) {
                sub(eax, e.imm);
            } else {
                sub(eax, reg(e.m));
            }
            keepFlags(kAll, kAll, true);
            mov(qword[r12 + offsetof(NativeFrame, nz)], rax);
            if (e.op == Op::CmpImmBEq || e.op == Op::CmpRegBEq) {
                jz(taken, T_NEAR);
            } else {
                jnz(taken, T_NEAR);
            }
        } else {
            const auto cond = static_cast<unsigned>(e.op) - static_cast<unsigned>(Op::BEq);
            const Op last = plan.straight.empty() ? Op::Nop : plan.straight.back().decoded.op;
            if (hostFlagsTell(last, cond)) {
                jumpOnHostFlags(last, cond, taken);
            } else {
                jumpIf(cond, taken);
            }
        }
        goOn(plan.next, 1, true);
    }

    struct Tail {
        Xbyak::Label label;
        const BlockPlan* plan;
        uintptr_t slot;
        unsigned cycles;
        uint32_t toEnd; // at the limit: already added with the end's cycles
        bool chained;   // not at the limit: on through the slot
    };
    // A jump to a tail that chains through a flash slot, at `at` in the buffer (its displacement).
    struct Waiting {
        size_t at;
        unsigned cycles;
    };
    NativeTarget target_;
    const uint8_t* exit_ = nullptr;
    // The guest register whose value the last instruction emitted left in eax, and the one the
    // instruction being emitted may take from there (its first load only).
    static constexpr unsigned kNoRegister = 16;
    unsigned inEax_ = kNoRegister, held_ = kNoRegister;
    // The host registers that keep guest registers, and which of these the trace being emitted keeps.
    static constexpr std::array<Xbyak::Reg32, 4> kKeeping{Xbyak::util::esi, Xbyak::util::edi, Xbyak::util::r8d,
                                                          Xbyak::util::r9d};
    uint32_t kept_ = 0, dirty_ = 0;
    std::array<Xbyak::Reg32, 16> host_;
    std::vector<Xbyak::Address> memory_;
    std::unordered_set<const uint8_t*> linkable_;                 // traces that may be jumped to directly
    std::unordered_map<uintptr_t, std::vector<Waiting>> waiting_; // jumps to flash slots not compiled yet
    const std::vector<BlockPlan>* trace_ = nullptr;               // being emitted
    std::deque<Xbyak::Label> starts_;                             // of its blocks
    size_t current_ = 0;                                          // the block being emitted
    std::deque<Exit> exits_;
    std::deque<Tail> tails_;
    struct Told {
        Xbyak::Label first, back; // the call, and where it goes on
        const BlockPlan* plan;
        bool indirect;
    };
    std::deque<Told> told_; // first counts, told after the trace
};

bool BlockCompiler::available()
{
    return true;
}

BlockCompiler::BlockCompiler(const NativeTarget& target, size_t codeBytes)
    : emitter_(std::make_unique<Emitter>(target, codeBytes))
{
}

BlockCompiler::~BlockCompiler() = default;

bool BlockCompiler::fits(size_t blocks, size_t instructions) const
{
    return emitter_->fits(blocks, instructions);
}

const uint8_t* BlockCompiler::compile(const std::vector<BlockPlan>& trace)
{
    return emitter_->compile(trace);
}

void BlockCompiler::flush()
{
    emitter_->flush();
}

uintptr_t BlockCompiler::run(const uint8_t* code, NativeFrame& frame) const
{
    return emitter_->run(code, frame);
}

#else // no compiler: the core never asks for one

class BlockCompiler::Emitter {};

bool BlockCompiler::available()
{
    return false;
}

BlockCompiler::BlockCompiler(const NativeTarget&, size_t) {}
BlockCompiler::~BlockCompiler() = default;
bool BlockCompiler::fits(size_t, size_t) const
{
    return false;
}
const uint8_t* BlockCompiler::compile(const std::vector<BlockPlan>&)
{
    return nullptr;
}
void BlockCompiler::flush() {}
uintptr_t BlockCompiler::run(const uint8_t*, NativeFrame&) const
{
    return 0;
}

#endif

} // namespace mulcon::sim
