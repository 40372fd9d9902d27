// The ARMv6-M processor of the QT21H6 (a Cortex-M0+): registers, the Thumb instruction set, flags,
// the two stack pointers, its faults and its cycle costs. It runs on its own over a memory interface
// (flash at 0, RAM, and a bus for everything else), so a test can drive it without a machine.
//
// Exceptions are not taken here: the core reports what an instruction asked for (SVC, BKPT, an
// exception return, WFI, a PRIMASK change, a fault) and stops; the exception unit around it stacks,
// unstacks and picks the handler. A faulting instruction changes no register and the PC stays on
// it (the words an STM or PUSH stored before its fault stay stored, as on the chip).
//
// Time: `cycles()` counts core clock cycles, Cortex-M0+ costs with zero wait states (the README's
// table). An access to the bus happens at its own cycle: `cycles()` reads the instruction's start
// plus one per data access before it, plus one, while the bus callback runs.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "block_compiler.h"
#include "core_observer.h"
#include "thumb_decode.h"

namespace mulcon::sim {

// In the order of the debugger's register numbers.
enum class CoreRegister : uint8_t {
    R0,
    R1,
    R2,
    R3,
    R4,
    R5,
    R6,
    R7,
    R8,
    R9,
    R10,
    R11,
    R12,
    Sp,
    Lr,
    Pc,
    Xpsr,
    Msp,
    Psp,
    Primask,
    Control,
};

// Everything outside flash and RAM: the peripherals (0x40000000-0x5FFFFFFF, with the decorated
// bit-manipulation space) and the system region (0xE0000000-0xFFFFFFFF). `pc` is the accessing
// instruction; the core's cycles() is the access's cycle.
class CoreBus {
  public:
    virtual ~CoreBus() = default;
    // False on a bus error; `cause` then says why ("read of 0x40000000: unmapped address").
    virtual bool read(uint32_t address, unsigned bytes, uint32_t pc, uint32_t& value, std::string& cause) = 0;
    virtual bool write(uint32_t address, unsigned bytes, uint32_t value, uint32_t pc, std::string& cause) = 0;
    // The call compiled code makes for an access through this bus (see NativeTarget::bus): a bus
    // of its own final type offers CpuCore::compiledBusAccessOn<itself>, made where its read and
    // write are defined, so that nothing dispatches on the way; null: the core's, which does.
    using CompiledAccess = uint64_t (*)(void* core, uintptr_t slot, uint32_t address, uint32_t value, uint32_t how);
    virtual CompiledAccess compiledAccess() const { return nullptr; }
};

struct CoreMemory {
    std::span<uint8_t> flash; // from address 0; executable, read-only to the core
    uint32_t ramBase = 0;     // a multiple of 4
    std::span<uint8_t> ram;   // executable, read-write; a multiple of 4 bytes
    CoreBus* bus = nullptr;   // null: every other address is a bus error
};

enum class FaultKind : uint8_t {
    None,
    Undefined,    // UDF, an unallocated encoding or a 32-bit instruction ARMv6-M lacks
    InvalidState, // execution with EPSR.T = 0 (a branch to an address with bit 0 clear)
    Unaligned,    // a word or halfword access to an address not a multiple of its size
    NoExecute,    // an instruction fetch from the peripheral or system region (execute never)
    Unmapped,     // an access, or a fetch, to an address with no memory or bus region
    BusError,     // the bus refused the access (unmapped peripheral, clock gate off)
    FlashWrite,   // a store to flash
};

struct CoreFault {
    FaultKind kind = FaultKind::None;
    uint32_t pc = 0;      // the faulting instruction (the fetch address for NoExecute/InvalidState)
    uint32_t address = 0; // the data address, where there is one
    std::string cause;    // one line, as the run's reason reports it
};

// Why run() or step() returned.
enum class CoreEvent : uint8_t {
    None,            // the cycle limit was reached (or step() executed its instruction)
    Fault,           // fault() says what; no register changed, PC on the instruction
    Svc,             // SVC #imm executed, PC after it; the exception unit pends SVCall
    Bkpt,            // BKPT #imm at pc(), not executed; immediate() holds imm
    Breakpoint,      // a debugger breakpoint at pc(), its instruction not executed
    Watchpoint,      // an instruction touched a watched address and completed; watchAddress()
    ExceptionReturn, // BX or POP loaded an EXC_RETURN value in handler mode: excReturn(); the
                     // rest of the instruction is done, PC stays on it until the unstacking
    Sleep,           // WFI, or WFE with the event register clear, executed; sleepOnWfi() says which
    PriorityChange,  // CPS or MSR cleared PRIMASK with an exception pending (or changed it with an
                     // observer attached): what is pending may be taken now
    Stopped,         // requestStop() (from a bus callback or another thread)
};

class CpuCore {
  public:
    static constexpr uint32_t kThumbBit = 1u << 24;

    // The state the architecture defines, copyable as a whole (snapshots).
    struct State {
        std::array<uint32_t, 16> r{}; // R13 is the SP in use; R15 the address of the next instruction
        uint32_t otherSp = 0;         // the banked SP not in use
        bool n = false, z = false, c = false, v = false;
        bool thumb = true; // EPSR.T
        uint32_t ipsr = 0; // the active exception number, 0 in thread mode
        bool primask = false;
        uint32_t control = 0; // nPRIV (bit 0), SPSEL (bit 1)
        bool eventRegister = false;
        uint64_t cycles = 0;
        uint64_t instructions = 0;
        uint64_t stores = 0; // data writes so far (to anywhere): a loop that makes none changes no memory
    };

    explicit CpuCore(CoreMemory memory);
    ~CpuCore();
    CpuCore(const CpuCore&) = delete;
    CpuCore& operator=(const CpuCore&) = delete;

    // Registers. Writing SP writes the bank in use; MSP and PSP write their bank; CONTROL.SPSEL
    // banks the SPs as MSR would (only in thread mode). The SPs keep bits 1:0 zero, as every write
    // to them does on the chip.
    uint32_t reg(CoreRegister reg) const;
    void setReg(CoreRegister reg, uint32_t value);
    uint32_t xpsr() const;
    void setXpsr(uint32_t value); // N Z C V, T and the exception number
    uint32_t pc() const { return state_.r[15]; }
    // The SP of the bank in use at an exception entry from here.
    bool usingPsp() const { return state_.ipsr == 0 && (state_.control & 2u) != 0; }
    // Handler mode, or thread mode with CONTROL.nPRIV clear.
    bool privileged() const { return state_.ipsr != 0 || (state_.control & 1u) == 0; }

    const State& state() const { return state_; }
    // The whole state at once (restoring a snapshot); the decoded code stays valid.
    void setState(const State& state)
    {
        state_ = state;
        forgetRepeatedRead();
    }
    // Changes some of the state in place, as setState() with the changed copy would.
    template <class Change> void changeState(Change change)
    {
        change(state_);
        forgetRepeatedRead();
    }

    uint64_t cycles() const { return state_.cycles; }
    // Adds cycles that pass outside instructions (exception entry, sleep, skipped polls).
    void addCycles(uint64_t cycles) { state_.cycles += cycles; }
    uint64_t instructions() const { return state_.instructions; }
    // Skips whole rounds of a loop that changes nothing: `cycles` and `instructions` pass as if run;
    // also from a bus callback in the middle of an instruction.
    void fastForward(uint64_t cycles, uint64_t instructions);
    // The cycle the run in progress stops at.
    uint64_t runLimit() const { return stopAt_.load(std::memory_order_relaxed); }

    // Executes instructions while cycles() < `until` and nothing is to report. An instruction is
    // never split: the run may end past `until` by the last one's cycles.
    CoreEvent run(uint64_t until);
    // Exactly one instruction, breakpoints ignored.
    CoreEvent step();
    // As run(until) for at most `instructions` instructions, ending also after the first one that
    // comes back to the general registers and PC of `start`, stores or accesses the bus: where
    // stepping would look at the state, at the speed of the run (with an observer of every
    // instruction: one step).
    CoreEvent probe(uint64_t until, uint64_t instructions, const std::array<uint32_t, 16>& start);
    // The next instruction executes even with a breakpoint on it (a debugger resuming from it).
    void skipBreakpointOnce() { skipBreakpoint_ = true; }
    // Whether an exception is pending (held back by PRIMASK or by priority), told before each run:
    // clearing PRIMASK then ends the run so that it is taken. Within a run only a bus access can
    // make one pending, and such an access ends the run.
    void setExceptionPending(bool pending) { exceptionPending_ = pending; }
    // Lowers the limit of the run in progress (from a bus callback: an event was scheduled sooner).
    void limitRun(uint64_t until);
    // The run in progress ends soon: at its next taken branch or bus access (a bus callback's call
    // ends it after the accessing instruction); safe from another thread.
    void requestStop();

    const CoreFault& fault() const { return fault_; }
    uint8_t immediate() const { return immediate_; }  // of the last SVC or BKPT
    uint32_t excReturn() const { return excReturn_; } // of the last ExceptionReturn
    bool sleepOnWfi() const { return sleepOnWfi_; }   // the last Sleep was WFI (else WFE)
    uint32_t watchAddress() const { return watchAddress_; }

    // Memory as the core's loads and stores see it (flash and RAM, no bus); false outside them or
    // unaligned. For stacking and for hosts that read the firmware's data.
    bool readWord(uint32_t address, uint32_t& value) const;
    bool writeWord(uint32_t address, uint32_t value);
    // Consecutive words from `address` (an exception frame): false where one of them is not
    // (the words before it are read or written). In RAM at once and inline (every exception entry
    // and return copies a frame), else word by word.
    bool readWords(uint32_t address, std::span<uint32_t> words) const
    {
        if (const uint8_t* from = ramSpan(address, words.size()); from != nullptr) {
            std::memcpy(words.data(), from, 4 * words.size());
            return true;
        }
        return readEachWord(address, words);
    }
    bool writeWords(uint32_t address, std::span<const uint32_t> words)
    {
        if (uint8_t* to = ramSpan(address, words.size()); to != nullptr) {
            std::memcpy(to, words.data(), 4 * words.size());
            if (ramCodeDecoded()) {
                dropRamCode(address - memory_.ramBase, 4 * static_cast<uint32_t>(words.size()));
            }
            return true;
        }
        return writeEachWord(address, words);
    }
    // The host changed flash or RAM bytes behind the core's back: decoded code there is dropped.
    void codeChanged(uint32_t address, uint32_t length);

    // The bus's promise, made inside its read callback for the access in progress: a read of
    // `address` with `bytes` by the instruction at `pc` gives `value` again, with no other effect, at
    // every cycle before `until`. The core then repeats it itself without calling the bus; a read of
    // it by another instruction still goes to the bus.
    void repeatRead(uint32_t address, unsigned bytes, uint32_t pc, uint32_t value, uint64_t until)
    {
        repeated_ = RepeatedRead{address, bytes, pc, value, until};
    }
    void forgetRepeatedRead() { repeated_.until = 0; }

    // Told loopSkipped always, instructionExecuted and branchTaken as it wants them.
    void setObserver(CoreObserver* observer);
    // The taken branches the branch-telling runs see count into `counts` (a copy is kept; null:
    // none), as an observer's branchTaken would be told them.
    void setBranchCounts(const BranchCounts* counts);
    // Blocks entered this many times more are compiled to native code, where the host has a compiler
    // (0: at their first entry, also those too short to gain from it; kNeverCompile: never).
    static constexpr uint32_t kNeverCompile = UINT32_MAX;
    void setCompileThreshold(uint32_t entries) { compileAfter_ = entries; }
    size_t compiledBlocks() const { return compiled_.size(); } // in the code buffer now
    // The code buffer's size (a small one fills and is flushed often); flushes it.
    void setCodeBytes(size_t bytes);
    uint64_t codeFlushes() const { return codeFlushes_; }
    void setBreakpoint(uint32_t address, bool set);
    bool hasBreakpoint(uint32_t address) const;
    // Any breakpoint or watchpoint set: every instruction must run for them.
    bool debugStopsSet() const { return !breakpoints_.empty() || !watches_.empty(); }
    void setWatchpoint(uint32_t address, uint32_t length, bool read, bool write);
    void clearWatchpoint(uint32_t address, uint32_t length);

  private:
    // A cache slot: the decoded instruction, where the plain and branch-telling runs' dispatches go
    // for it, its address (so the runs need not count the PC along), for a direct branch where its
    // target's slot lies (so a taken branch needs no lookup of the region), and its share of its
    // block.
    //
    // A block is a run of straight instructions (fixed cycles, no branch, no event but a fault)
    // up to the first instruction that is not one (its end). The plain and branch-telling runs add
    // a block's cycles at its entry, when its end is still before the run's limit, and check the
    // limit again only at its end. A straight slot's `toEnd` is its own cycles plus the next
    // slot's `toEnd`, whatever that slot is now: a slot dropped to NotDecoded keeps its figures,
    // so a block entered before the drop still accounts right when it reaches it (decodeAt()
    // brings the slots before a newly decoded one up to date). An end has 0, a fused compare and
    // branch its compare's cycle: its block ends at the branch.
    //
    // A slot whose block is compiled (from it to the end) has the compiled code's handler in both
    // runs; that code leaves it for the interpreter wherever it cannot go on (see BlockCompiler).
    // `hits` counts the entries down to its compilation.
    static constexpr int32_t kFar = INT32_MIN;
    struct Decoded : thumb::Decoded {
        const void* handler = nullptr;       // in the plain run
        const void* branchHandler = nullptr; // in the branch-telling run
        uint32_t pc = 0;
        int32_t target = kFar;           // a direct branch's target, in bytes from this slot, in its region
        uint32_t toEnd = 0;              // cycles from this slot's start to its block's end
        uint32_t lagToEnd = 0;           // of them, those beyond one per instruction
        uint32_t hits = 0;               // entries left before its block is compiled
        const uint8_t* native = nullptr; // its compiled code, null for none
    };
    // The handler of a compiled slot, after the operations' in each run's table.
    static constexpr size_t kNativeHandler = static_cast<size_t>(thumb::Op::Undefined) + 1;
    static constexpr uint32_t kDefaultCompileThreshold = 16;
    static constexpr size_t kCodeBytes = 2 * 1024 * 1024; // the firmware's traces in a quarter of it
    static constexpr size_t kMaxCompiledInstructions = 256;
    static constexpr size_t kLongBlock = 8; // compiled even when it ends in the interpreter
    struct CompiledBlock {
        Decoded* first;            // the slot whose handler enters it
        const Decoded *low, *high; // the slots of its blocks' instructions lie between (a fused pair's branch too)
    };
    struct Watch {
        uint32_t address, length;
        bool read, write;
    };
    // How much the run tells: nothing, taken branches only, or every instruction (observers that
    // want them, breakpoints, watchpoints); Probe: nothing, ending where probe() says.
    enum class Loop : uint8_t { Plain, Branches, Observed, Probe };
    // How often a run checks its limit: at block entries (the plain and branch-telling runs), at
    // every instruction (everything else, and those two near their limit), or one instruction.
    enum class Pace : uint8_t { Blocks, Each, Single };
    // A bus read the plain and branch-telling runs answer themselves while its access's cycle is
    // before `until` (0: none). Dropped at every entry, bus write, state change and code change.
    struct RepeatedRead {
        uint32_t address = 0;
        unsigned bytes = 0;
        uint32_t pc = 0; // the reading instruction
        uint32_t value = 0;
        uint64_t until = 0;
    };
    struct Probe {
        const std::array<uint32_t, 16>* start = nullptr; // the caller's, for the call's time
        const Decoded* slot = nullptr;                   // the start's slot: only there can the state come back to it
        uint64_t until = 0;
        uint64_t instructions = 0; // the count to end at
    };
    void chooseLoop(); // after a change of the observer, a breakpoint or a watchpoint
    // A probe's cycle limit at `cycles` with `instructions` run: its count left as cycles (an
    // instruction takes one at least), so the run checks one limit and never passes the count.
    uint64_t probeLimit(uint64_t cycles, uint64_t instructions) const
    {
        const uint64_t left = probe_.instructions > instructions ? probe_.instructions - instructions : 0;
        return std::min(probe_.until, cycles + left);
    }
    // Each instruction's handler ends in its own dispatch to the next one's.
    template <Loop Kind, Pace P> CoreEvent loop();
    Decoded* slotOf(uint32_t pc);  // the cache slot of an address in flash or RAM, else null
    Decoded* decoded(uint32_t pc); // its decoded instruction, null if there is none yet or EPSR.T = 0
    Decoded* fetch(uint32_t pc);
    Decoded* decodeAt(uint32_t pc, Decoded* slot);
    // The cycles of a slot's block from it (as the slot's `toEnd`), and the slots before it.
    static void chainBlock(Decoded* first, Decoded* slot);
    // Align(PC, 4) + offset: the word an LDR (literal) or ADR at `pc` names.
    static uint32_t literalAddress(uint32_t pc, uint32_t offset) { return ((pc + 4) & ~3u) + offset; }
    static constexpr uint32_t kMaxLiteralReach = 4 + 1020; // from the instruction to its literal's first byte
    thumb::Decoded foldLiteral(uint32_t pc, thumb::Decoded decoded) const;
    static int32_t nearTarget(uint32_t pc, const thumb::Decoded& decoded, uint32_t offset, size_t left);
    void dropFoldedLiterals(uint32_t address, uint32_t length); // the host changed flash there
    // Sets a slot's operation and its handlers (compiled code no longer entered there).
    void setOp(Decoded& slot, thumb::Op op)
    {
        slot.op = op;
        slot.handler = plainHandlers_[static_cast<uint8_t>(op)];
        slot.branchHandler = branchHandlers_[static_cast<uint8_t>(op)];
        slot.native = nullptr;
        slot.hits = compileAfter_;
    }
    // Compiles the block from `first` when the compiler covers any of it; tried once per decoding.
    void compileBlock(Decoded* first);
    BlockPlan planBlock(Decoded* first) const;
    std::vector<BlockPlan> planTrace(Decoded* first) const;
    // A trace's bounds: its code is emitted again in every trace that takes a block along, and
    // emitting costs the host more than running a short block interpreted.
    static constexpr size_t kMaxTraceBlocks = 4;
    static constexpr size_t kMaxTraceInstructions = 48;
    NativeTarget nativeTarget();
    // Compiled blocks with an instruction in the slots from `from` to `to` are no longer entered.
    void dropCompiled(const Decoded* from, const Decoded* to);
    void refuseCompiled(Decoded* at); // the compiled code could not store there: RAM code beside it
    void flushCompiled();
    void unlinkCompiled(); // compiled code no longer entered anywhere
    void stopCompiling();
    static void tellTaken(void* core, uint32_t from, uint32_t to, uint32_t kind); // compiled code's taken branch
    static uint64_t compiledBusAccess(void* core, uintptr_t slot, uint32_t address, uint32_t value, uint32_t how);

  public:
    // The compiled code's bus access through a bus of type `Bus` (compiled_bus_access.h).
    template <class Bus>
    static uint64_t compiledBusAccessOn(void* core, uintptr_t slot, uint32_t address, uint32_t value, uint32_t how);

  private:
    CoreEvent undefined(uint32_t pc);
    // Flash and RAM; Bus: the access goes to busAccess().
    enum class Access : uint8_t { Done, Bus, Fault };
    // `at`: the accessing instruction's slot (its address is read only when the access faults).
    template <bool Observed, unsigned Bytes> Access load(const Decoded* at, uint32_t address, uint32_t& value);
    template <bool Observed, unsigned Bytes> Access store(const Decoded* at, uint32_t address, uint32_t value);
    // `ahead`: the cycles from the instruction's start to this access.
    bool busAccess(uint32_t address, unsigned bytes, bool write, uint32_t& value, uint32_t ahead);
    template <class Bus> bool busAccessOn(uint32_t address, unsigned bytes, bool write, uint32_t& value);
    bool raise(FaultKind kind, uint32_t pc, uint32_t address, std::string cause);
    // An unaligned access, a store to flash, an access to unmapped space or one the bus refused.
    [[gnu::cold, gnu::noinline]] bool accessFault(FaultKind kind, uint32_t pc, uint32_t address, bool write);
    void dropRamCode(uint32_t offset, uint32_t length);
    bool readEachWord(uint32_t address, std::span<uint32_t> words) const;
    bool writeEachWord(uint32_t address, std::span<const uint32_t> words);
    bool ramCodeDecoded() const { return codeFreeUnits_[0] == 0; }
    // Where `count` aligned words from `address` lie in RAM, null when they do not all.
    uint8_t* ramSpan(uint32_t address, size_t count) const
    {
        const uint32_t offset = address - memory_.ramBase;
        const bool inRam = address % 4 == 0 && offset < memory_.ram.size() && memory_.ram.size() - offset >= 4 * count;
        return inRam ? memory_.ram.data() + offset : nullptr;
    }
    // The value the bus promised for this read by the instruction at `pc` at `cycle`, if it did.
    bool repeatedRead(uint32_t address, unsigned bytes, uint32_t pc, uint64_t cycle, uint32_t& value) const
    {
        if (address != repeated_.address || pc != repeated_.pc || bytes != repeated_.bytes ||
            cycle >= repeated_.until) {
            return false;
        }
        value = repeated_.value;
        return true;
    }
    void noteWatch(uint32_t address, unsigned bytes, bool write);
    void setControl(uint32_t value);
    uint32_t readSpecial(uint32_t sysm) const;
    void writeSpecial(uint32_t sysm, uint32_t value);
    CoreEvent primaskEvent(bool before) const;

    CoreMemory memory_;
    // RAM's size in units of 1, 2 and 4 bytes (by log2 of the unit), for one test of an access's place
    // and alignment: its offset in RAM rotated right by log2 of its size lies below only for an
    // aligned access in RAM.
    std::array<uint64_t, 3> ramUnits_{};
    // The same until some RAM code is decoded, then 0: stores below it need not drop decoded code.
    std::array<uint64_t, 3> codeFreeUnits_{};
    State state_;
    std::unique_ptr<Decoded[]> flashCode_;
    std::unique_ptr<Decoded[]> ramCode_;
    uint32_t compileAfter_ = kDefaultCompileThreshold;
    std::unique_ptr<BlockCompiler> compiler_; // made at the first compilation
    size_t codeBytes_ = kCodeBytes;
    uint64_t codeFlushes_ = 0;
    std::vector<CompiledBlock> compiled_;
    size_t ramCompiled_ = 0;               // of them in RAM
    std::unordered_set<uint32_t> refused_; // instructions compiled code no longer holds
    uint64_t compiledDrops_ = 0;           // blocks no longer entered so far
    bool inCompiledBus_ = false;           // a bus callback runs beneath compiled code
    NativeFrame native_;
    const void* const* plainHandlers_ = nullptr;  // the plain run's handler of each operation
    const void* const* branchHandlers_ = nullptr; // the branch-telling run's
    std::atomic<uint64_t> stopAt_{0};
    std::atomic<bool> stopRequested_{false};
    CoreObserver* observer_ = nullptr;
    CoreObserver* instructionObserver_ = nullptr; // the observer when it wants instructionExecuted
    CoreObserver* branchObserver_ = nullptr;      // ... branchTaken
    BranchCounts branchCounts_;                   // counters null: none
    std::vector<uint32_t> breakpoints_;
    std::vector<Watch> watches_;
    Loop loopKind_ = Loop::Plain;
    Probe probe_;
    RepeatedRead repeated_;
    bool skipBreakpoint_ = false;
    bool exceptionPending_ = true;
    bool watchHit_ = false;
    CoreFault fault_;
    std::string busCause_; // what the bus says of a refused access
    uint8_t immediate_ = 0;
    uint32_t excReturn_ = 0;
    bool sleepOnWfi_ = false;
    uint32_t watchAddress_ = 0;
};

// Inline: exception entry and return read and write these several times each.
inline uint32_t CpuCore::xpsr() const
{
    return (state_.n ? 1u << 31 : 0u) | (state_.z ? 1u << 30 : 0u) | (state_.c ? 1u << 29 : 0u) |
           (state_.v ? 1u << 28 : 0u) | (state_.thumb ? kThumbBit : 0u) | state_.ipsr;
}

inline void CpuCore::setXpsr(uint32_t value)
{
    state_.n = (value >> 31) & 1u;
    state_.z = (value >> 30) & 1u;
    state_.c = (value >> 29) & 1u;
    state_.v = (value >> 28) & 1u;
    state_.thumb = (value & kThumbBit) != 0;
    state_.ipsr = value & 0x3Fu;
}

// SPSEL chooses the SP bank: switching it swaps the SP in use with the banked one.
inline void CpuCore::setControl(uint32_t value)
{
    value &= 3u;
    if (((value ^ state_.control) & 2u) != 0) {
        std::swap(state_.r[13], state_.otherSp);
    }
    state_.control = value;
}

inline uint32_t CpuCore::reg(CoreRegister which) const
{
    const bool psp = (state_.control & 2u) != 0;
    switch (which) {
    case CoreRegister::Xpsr:
        return xpsr();
    case CoreRegister::Msp:
        return psp ? state_.otherSp : state_.r[13];
    case CoreRegister::Psp:
        return psp ? state_.r[13] : state_.otherSp;
    case CoreRegister::Primask:
        return state_.primask ? 1u : 0u;
    case CoreRegister::Control:
        return state_.control;
    default:
        return state_.r[static_cast<size_t>(which)];
    }
}

inline void CpuCore::setReg(CoreRegister which, uint32_t value)
{
    const bool psp = (state_.control & 2u) != 0;
    switch (which) {
    case CoreRegister::Xpsr:
        setXpsr(value);
        break;
    case CoreRegister::Sp:
        state_.r[13] = value & ~3u;
        break;
    case CoreRegister::Msp:
        (psp ? state_.otherSp : state_.r[13]) = value & ~3u;
        break;
    case CoreRegister::Psp:
        (psp ? state_.r[13] : state_.otherSp) = value & ~3u;
        break;
    case CoreRegister::Primask:
        state_.primask = (value & 1u) != 0;
        break;
    case CoreRegister::Control:
        setControl(value);
        break;
    case CoreRegister::Pc:
        state_.r[15] = value & ~1u;
        break;
    default:
        state_.r[static_cast<size_t>(which)] = value;
        break;
    }
}

// Inline: the vector read at every exception entry.
inline bool CpuCore::readWord(uint32_t address, uint32_t& value) const
{
    if (address % 4 != 0) {
        return false;
    }
    const uint32_t offset = address - memory_.ramBase;
    if (offset < memory_.ram.size()) {
        std::memcpy(&value, memory_.ram.data() + offset, 4);
        return true;
    }
    if (address < memory_.flash.size()) {
        std::memcpy(&value, memory_.flash.data() + address, 4);
        return true;
    }
    return false;
}

} // namespace mulcon::sim
