// Native x86-64 code for the core's hot blocks, beneath the interpreter: the straight instructions
// of a block and the branch that ends it, compiled once and entered from the plain and the
// branch-telling runs; a trace of blocks, each after the first the one a branch or the way past a
// conditional branch of the one before goes on at, runs as one piece of code. A peripheral access
// is made through the core's own bus access, as the interpreter makes it. Anything else the code
// cannot do (a fault, a store over decoded code, an encoding it does not cover) leaves it before
// that instruction, with every register, flag and counter as the interpreter would have them, and
// the interpreter runs the instruction itself.
//
// The code buffer is bounded (the owner flushes it whole when a block no longer fits) and never
// writable where it runs: one memory object mapped twice, written through a read-write view and run
// from a read-execute one, so compiling changes no page's protection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "thumb_decode.h"

namespace mulcon::sim {

// What the interpreter hands over to compiled code and gets back, in memory for the call.
struct NativeFrame {
    uint64_t nz = 0; // the interpreter's N and Z as one value (see CpuCore::loop)
    uint64_t cycles = 0;
    uint64_t lag = 0; // cycles beyond one per instruction
    uint8_t carry = 0;
    uint8_t overflow = 0;
    // On return, why the compiled code left: to enter the returned slot's block (the counters
    // exact), or for the interpreter to run its instruction (in a block: the counters the block
    // end's), one the compiler does not cover or a load or store it could not complete (a bus
    // access, a fault, a store over decoded code), better not compiled again.
    // Faulted: the instruction there faulted in its bus access (the counters the block end's).
    enum Leave : uint8_t { Enter, Uncovered, Refused, Faulted };
    uint8_t leave = Enter;
};

// Where the compiled code finds the core: everything at a fixed address for the core's life.
struct NativeTarget {
    uint32_t* registers = nullptr;           // R0-R15
    uint64_t* stores = nullptr;              // the data writes counter
    const uint64_t* codeFreeUnits = nullptr; // RAM without decoded code, in units of 1, 2, 4 bytes
    const void* limit = nullptr;             // the run's limit, a 64-bit word
    // The bus's promise to repeat a read (see CpuCore::repeatRead), answered as the interpreter does.
    const uint32_t* repeatedAddress = nullptr;
    const unsigned* repeatedBytes = nullptr;
    const uint32_t* repeatedPc = nullptr;
    const uint32_t* repeatedValue = nullptr;
    const uint64_t* repeatedUntil = nullptr;
    uint8_t* ram = nullptr;
    uint32_t ramBase = 0;
    uint32_t ramSize = 0;
    const uint8_t* flash = nullptr;
    uint32_t flashSize = 0;
    // A load or store outside flash and RAM, made by the core at the access's own cycle (how: its
    // bytes, kBusWrite for a store): the value read (or 0) in the low half, a kBus status above.
    static constexpr uint32_t kBusWrite = 0x100;
    static constexpr uint64_t kBusLeave = 1; // the run's limit came before the block's end, or its code changed
    static constexpr uint64_t kBusFault = 2;
    uint64_t (*bus)(void* context, uintptr_t slot, uint32_t address, uint32_t value, uint32_t how) = nullptr;
    // Told every taken branch when `telling` is set.
    void (*taken)(void* context, uint32_t from, uint32_t to, uint32_t kind) = nullptr; // a BranchKind
    void* context = nullptr;
    // Where a slot keeps the figures compiled code reads to chain into the next block.
    size_t toEndField = 0;    // uint32_t: cycles to its block's end
    size_t lagToEndField = 0; // uint32_t
    size_t nativeField = 0;   // const uint8_t*: its compiled code, null for none
    // A return's target slot: the slots of flash and RAM, one per halfword.
    uintptr_t flashSlots = 0;
    uintptr_t ramSlots = 0;
    uint32_t slotBytes = 0;
    // What CPS reads and writes (see CpuCore::primaskEvent: a change it must tell is the interpreter's).
    const bool* primask = nullptr;
    const bool* exceptionPending = nullptr;
    const void* observer = nullptr; // a pointer, null for none
    const uint32_t* ipsr = nullptr;
    const uint32_t* control = nullptr;
};

// One instruction of a block: its decoding, address and the slot that holds it.
struct BlockInstruction {
    thumb::Decoded decoded;
    uint32_t pc = 0;
    uintptr_t slot = 0;
};

struct BlockPlan {
    uintptr_t first = 0;              // the slot it starts at
    uint32_t toEnd = 0, lagToEnd = 0; // that slot's figures
    std::vector<BlockInstruction> straight;
    BlockInstruction end; // the block's end: compiled when a branch or a CPS, else left to the interpreter
    bool endCompiled = false;
    uintptr_t next = 0;   // the slot after the end (not taken)
    uintptr_t target = 0; // the taken branch's
    uint32_t branchPc = 0, targetPc = 0;
    bool telling = false; // taken branches are told
    // The taken branch's counter when counters alone are told (else the call tells it); for an
    // indirect end the table, its counter found from the target.
    uint8_t* counter = nullptr;
    uint8_t* counters = nullptr;
    uint32_t mask = 0;
};

class BlockCompiler {
  public:
    // False where there is no compiler (hosts other than x86-64): the interpreter runs everything.
    static bool available();
    static bool covers(const thumb::Decoded& decoded);           // a straight instruction the compiler emits
    static bool branchCompiled(thumb::Op op);                    // an end it emits (near targets only)
    static bool indirectCompiled(const thumb::Decoded& decoded); // BX Rm, BLX Rm, POP {..., PC}

    BlockCompiler(const NativeTarget& target, size_t codeBytes);
    ~BlockCompiler();
    BlockCompiler(const BlockCompiler&) = delete;
    BlockCompiler& operator=(const BlockCompiler&) = delete;

    // Whether a trace of `blocks` with `instructions` in all still fits in the buffer.
    bool fits(size_t blocks, size_t instructions) const;
    // The compiled code of a trace, entered at its first block. Every block of it but the last ends
    // in a compiled branch, and its figures (toEnd, lagToEnd) stay while it is compiled. The
    // constructor, compile() and flush() throw std::exception when the host refuses the buffer or a
    // change of its protection: the compiler is then unusable.
    const uint8_t* compile(const std::vector<BlockPlan>& trace);
    // Empties the buffer: every offset handed out is void.
    void flush();
    // Runs from `code` until it leaves; returns the slot the interpreter goes on at.
    uintptr_t run(const uint8_t* code, NativeFrame& frame) const;

  private:
    class Emitter;
    std::unique_ptr<Emitter> emitter_;
};

} // namespace mulcon::sim
