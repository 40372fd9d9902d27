// The profiler on the core's observer list: turns instruction, branch and exception events into the
// call graph. The machine's clock accounts for every cycle: the rounds of a poll loop the core
// skips, and what else passes between events beyond the instructions and the exception entries and
// returns (sleep), are waiting, so the profile's costs add up to the run's cycles.
#pragma once

#include <cstdint>
#include <functional>

#include "call_graph.h"
#include "core_observer.h"

namespace mulcon::observe {

// The machine's cycle count, and the code's halfwords (to tell a BL from a BLX).
using Clock = std::function<uint64_t()>;
using CodeReader = std::function<uint16_t(uint32_t)>;

struct ExceptionCycles {
    uint32_t entry;
    uint32_t exit;
};

class ProfileObserver : public sim::CoreObserver {
  public:
    ProfileObserver(const SourceMap& map, Clock clock, CodeReader code, ExceptionCycles exception);

    bool wantsBusAccesses() const override { return false; }
    void instructionExecuted(uint32_t pc, uint32_t cycles) override;
    void loopSkipped(uint32_t pc, uint64_t cycles, uint64_t instructions) override;
    void branchTaken(uint32_t from, uint32_t to, sim::BranchKind kind) override;
    void exceptionEntered(uint32_t number, uint32_t returnAddress) override;
    void exceptionReturned(uint32_t number, uint32_t resumeAddress) override;

    // Accounts for the cycles after the last event and closes the open calls.
    const CallGraph& finish();

  private:
    // The cycles since the last event, up to `now`.
    uint64_t unaccounted(uint64_t now) const { return now - accounted_; }

    CallGraph graph_;
    Clock clock_;
    CodeReader code_;
    ExceptionCycles exception_;
    uint64_t accounted_;
};

} // namespace mulcon::observe
