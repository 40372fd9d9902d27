#include "run_clock.h"

#include <algorithm>

namespace mulcon::sim {

void RunClock::setTimeLimit(std::chrono::milliseconds limit)
{
    deadline_.reset();
    if (limit.count() > 0) {
        deadline_ = std::chrono::steady_clock::now() + limit;
    }
}

void RunClock::requestStop()
{
    stopRequested_.store(true);
    core_.requestStop();
}

RunClock::Limit RunClock::reachedAny()
{
    // The exchange (a locked instruction) only when a request is there to answer.
    if (stopRequested_.load(std::memory_order_relaxed) && stopRequested_.exchange(false)) {
        return Limit::Interrupted;
    }
    if (cycleLimit_ != 0 && total() >= cycleLimit_) {
        return Limit::Cycles;
    }
    if (deadline_ && std::chrono::steady_clock::now() >= *deadline_) {
        return Limit::HostTime;
    }
    return Limit::None;
}

bool RunClock::expired() const
{
    return stopRequested_.load() || (cycleLimit_ != 0 && total() >= cycleLimit_) ||
           (deadline_ && std::chrono::steady_clock::now() >= *deadline_);
}

uint32_t RunClock::computeClock(uint64_t changes) const
{
    clock_ = clocks_.coreClock();
    clockChanges_ = changes;
    clockKnown_ = true;
    return clock_;
}

void RunClock::pass(uint64_t until)
{
    core_.addCycles(until - core_.cycles());
    sync();
    account();
}

void RunClock::restart()
{
    account();
    closeStretch();
    counters_.cyclesBefore += core_.cycles();
    counters_.accounted = 0;
    counters_.stretchStart = 0;
}

} // namespace mulcon::sim
