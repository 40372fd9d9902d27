// What the core and the machine around it do, for traces, profilers, coverage and debuggers. Every
// call happens on the simulator's thread. The per-instruction and control-flow events cost nothing
// when no observer is attached: the core runs a separate instantiation of its loop for observed
// slices.
#pragma once

#include <cstdint>
#include <string>

#include "bus.h"

namespace mulcon::sim {

struct FaultRecord {
    std::string cause;
    uint32_t pc; // the instruction that faulted
};

// How a taken branch changes the flow.
enum class BranchKind : uint8_t {
    Plain,           // B, B<cond>, BX or MOV/ADD to PC that is not a return
    Call,            // BL, BLX
    Return,          // BX LR, POP {..., PC}
    ExceptionReturn, // EXC_RETURN taken: from the handler's last instruction to the resumed code
};

// A table of saturating 8-bit counters that taken branches count into, by a hash of their source
// and target (edge coverage): the core counts inline, with no call, as it runs. A counter's first
// count (from 0 to 1) is also told to `first`, so that its owner knows which counters a run set;
// it is never null (the default tells no one), so counting needs no test for it.
struct BranchCounts {
    static void tellNoOne(void* context, uint32_t slot) { (void)context, (void)slot; }

    uint8_t* counters = nullptr;
    uint32_t mask = 0; // the table's size less one, the size a power of two
    void (*first)(void* context, uint32_t slot) = &tellNoOne;
    void* context = nullptr;

    static constexpr uint32_t kFromFactor = 0x9E3779B1u, kToFactor = 0x85EBCA77u, kToShift = 15; // compiled code's too
    static uint32_t hash(uint32_t from, uint32_t to)
    {
        return (from * kFromFactor) ^ (to * kToFactor) ^ (to >> kToShift);
    }
    void count(uint32_t from, uint32_t to) const
    {
        const uint32_t slot = hash(from, to) & mask;
        uint8_t& counter = counters[slot];
        if (counter == 0) [[unlikely]] {
            counter = 1;
            first(context, slot);
            return;
        }
        counter = static_cast<uint8_t>(counter + (counter != 0xFF));
    }
};

class CoreObserver {
  public:
    virtual ~CoreObserver() = default;
    // The events that cost the run something on every instruction or access: an observer that
    // ignores them says so (asked when it is added), and the run neither makes nor tells them.
    virtual bool wantsInstructions() const { return true; } // instructionExecuted
    virtual bool wantsBranches() const { return true; }     // branchTaken
    virtual bool wantsBusAccesses() const { return true; }  // busAccess
    // After each executed instruction: its address and the cycles it took (bus accesses included,
    // exception entry not).
    virtual void instructionExecuted(uint32_t pc, uint32_t cycles) { (void)pc, (void)cycles; }
    // Whole rounds of a loop that changes nothing were skipped up to the next event, as if run:
    // `cycles` and `instructions` of them, the loop standing at `pc`. Per-instruction events are
    // not told for them.
    virtual void loopSkipped(uint32_t pc, uint64_t cycles, uint64_t instructions)
    {
        (void)pc, (void)cycles, (void)instructions;
    }
    // A taken branch from the instruction at `from` to `to` (no Thumb bit).
    virtual void branchTaken(uint32_t from, uint32_t to, BranchKind kind) { (void)from, (void)to, (void)kind; }
    virtual void exceptionEntered(uint32_t number, uint32_t returnAddress) { (void)number, (void)returnAddress; }
    virtual void exceptionReturned(uint32_t number, uint32_t resumeAddress) { (void)number, (void)resumeAddress; }
    virtual void faultRaised(const FaultRecord& fault) { (void)fault; }
    // PRIMASK as the core set it, told at the first bus access, exception or stop after the change.
    virtual void primaskChanged(bool masked) { (void)masked; }
    // After each bus transaction of the firmware, with the field text of the register it reached.
    virtual void busAccess(const model::Access& access, const std::string& fields, uint32_t pc)
    {
        (void)access, (void)fields, (void)pc;
    }
};

} // namespace mulcon::sim
