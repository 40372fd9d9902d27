#include "profile_observer.h"

#include <algorithm>

namespace mulcon::observe {

ProfileObserver::ProfileObserver(const SourceMap& map, Clock clock, CodeReader code, ExceptionCycles exception)
    : graph_(map), clock_(std::move(clock)), code_(std::move(code)), exception_(exception), accounted_(clock_())
{
}

void ProfileObserver::instructionExecuted(uint32_t pc, uint32_t cycles)
{
    const uint64_t now = clock_(); // the instruction's cycles included
    const uint64_t gap = unaccounted(now);
    graph_.waited(gap > cycles ? gap - cycles : 0);
    graph_.instruction(pc, cycles);
    accounted_ = now;
}

void ProfileObserver::loopSkipped(uint32_t, uint64_t cycles, uint64_t instructions)
{
    // Told during the instruction that found the loop, whose own cycles the clock may hold in part:
    // the skipped rounds are counted as they are, and the instruction when it completes.
    graph_.waited(cycles, instructions);
    accounted_ += cycles;
}

void ProfileObserver::branchTaken(uint32_t from, uint32_t to, sim::BranchKind kind)
{
    switch (kind) {
    case sim::BranchKind::Call: {
        // BL is 32 bits (its first halfword 11110...), BLX Rm 16.
        const bool bl = (code_(from) & 0xF800u) == 0xF000u;
        graph_.call(from, to, from + (bl ? 4u : 2u));
        break;
    }
    case sim::BranchKind::Return:
        graph_.returned(to);
        break;
    case sim::BranchKind::Plain:
        graph_.branch(from, to);
        break;
    case sim::BranchKind::ExceptionReturn:
        break; // exceptionReturned() told it
    }
}

void ProfileObserver::exceptionEntered(uint32_t, uint32_t returnAddress)
{
    const uint64_t now = clock_();
    const uint64_t gap = unaccounted(now);
    const uint64_t entry = std::min<uint64_t>(gap, exception_.entry);
    graph_.waited(gap - entry); // asleep or fast-forwarded until the exception came
    graph_.exceptionEntered(returnAddress, static_cast<uint32_t>(entry));
    accounted_ = now;
}

void ProfileObserver::exceptionReturned(uint32_t, uint32_t)
{
    const uint64_t now = clock_();
    const uint64_t gap = unaccounted(now);
    const uint64_t exit = std::min<uint64_t>(gap, exception_.exit);
    graph_.exceptionReturned(static_cast<uint32_t>(exit));
    graph_.waited(gap - exit);
    accounted_ = now;
}

const CallGraph& ProfileObserver::finish()
{
    const uint64_t now = clock_();
    graph_.waited(unaccounted(now));
    accounted_ = now;
    graph_.finish();
    return graph_;
}

} // namespace mulcon::observe
