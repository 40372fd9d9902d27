// The time of a run: the core's cycles are the timeline's time (both restart at 0 on a reset, the
// total counts on), the simulated seconds at the core clock of each stretch, and the bounds of a
// run: total cycles, host time and a stop request.
//
// The cycles between two accounts are at the core clock in force at the later one. They are summed
// as cycles while that clock stays and turned into seconds once per stretch of one clock, so the
// seconds do not depend on how often a run accounts (its slices, its writes), only on where the
// clock changes.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include "clock_tree.h"
#include "cpu_core.h"
#include "timeline.h"

namespace mulcon::sim {

class RunClock {
  public:
    using Deadline = std::optional<std::chrono::steady_clock::time_point>;
    enum class Limit : uint8_t { None, Interrupted, Cycles, HostTime };
    // What a snapshot keeps.
    struct Counters {
        uint64_t cyclesBefore = 0; // of the runs before the last reset
        uint64_t accounted = 0;    // the core cycle up to which the cycles have a clock
        uint64_t stretchStart = 0; // where the cycles at `stretchClock` up to `accounted` began
        uint32_t stretchClock = 0; // 0: no clock, the cycles count no time
        double seconds = 0.0;      // of the stretches before
    };

    RunClock(CpuCore& core, model::Timeline& timeline, const model::ClockTree& clocks)
        : core_(core), timeline_(timeline), clocks_(clocks)
    {
    }

    // Total cycles (0: none) and host time from now (zero: none).
    void setCycleLimit(uint64_t cycles) { cycleLimit_ = cycles; }
    uint64_t cycleLimit() const { return cycleLimit_; }
    void setTimeLimit(std::chrono::milliseconds limit);
    const Deadline& deadline() const { return deadline_; }
    // From another thread or a signal handler.
    void requestStop();

    // The bound reached, if any; a stop request is answered once. Asked before every slice: with no
    // request, no host deadline and the cycle limit ahead, inline.
    Limit reached()
    {
        if (!stopRequested_.load(std::memory_order_relaxed) && !deadline_ &&
            (cycleLimit_ == 0 || total() < cycleLimit_)) {
            return Limit::None;
        }
        return reachedAny();
    }
    // Some bound is reached (the request stays for reached()).
    bool expired() const;
    // Where the next slice ends: the next event, the cycle limit, at most 2^20 cycles on.
    uint64_t sliceEnd() const { return bounded(std::min(core_.cycles() + kMaxSlice, timeline_.nextEventTime())); }
    // `until` or, sooner, the cycle limit.
    uint64_t bounded(uint64_t until) const
    {
        return cycleLimit_ != 0 ? std::min(until, cycleLimit_ - counters_.cyclesBefore) : until;
    }

    uint64_t total() const { return counters_.cyclesBefore + core_.cycles(); }
    // As if accounted now.
    double seconds() const
    {
        const uint32_t clock = coreClock();
        if (clock == counters_.stretchClock) {
            return counters_.seconds + secondsAt(clock, core_.cycles() - counters_.stretchStart);
        }
        return counters_.seconds + stretchSeconds() + secondsAt(clock, core_.cycles() - counters_.accounted);
    }
    // The timeline to the core's time: the events due run.
    void sync() { timeline_.advanceTo(core_.cycles()); }
    // The cycles so far at the core clock in force (before the clock changes). After every slice:
    // inline, and no division while the clock stays.
    void account()
    {
        const uint32_t clock = coreClock();
        if (clock != counters_.stretchClock) {
            closeStretch();
            counters_.stretchClock = clock;
        }
        counters_.accounted = core_.cycles();
    }
    // The core sleeps (or stands) until `until`.
    void pass(uint64_t until);
    // A reset: core and timeline restart at 0.
    void restart();

    const Counters& counters() const { return counters_; }
    // Also after the clock tree's registers were put back (a snapshot): the clock is computed anew.
    void setCounters(const Counters& counters)
    {
        counters_ = counters;
        clockKnown_ = false;
    }

  private:
    static constexpr uint64_t kMaxSlice = uint64_t{1} << 20;

    Limit reachedAny();
    static double secondsAt(uint32_t clock, uint64_t cycles)
    {
        return clock != 0 ? static_cast<double>(cycles) / clock : 0.0;
    }
    double stretchSeconds() const
    {
        return secondsAt(counters_.stretchClock, counters_.accounted - counters_.stretchStart);
    }
    // The stretch up to `accounted` into seconds; the next begins there.
    void closeStretch()
    {
        counters_.seconds += stretchSeconds();
        counters_.stretchStart = counters_.accounted;
    }
    // The clock tree's core clock, computed again only after its registers changed.
    uint32_t coreClock() const
    {
        const uint64_t changes = clocks_.coreClockChanges();
        return clockKnown_ && changes == clockChanges_ ? clock_ : computeClock(changes);
    }
    uint32_t computeClock(uint64_t changes) const;

    CpuCore& core_;
    model::Timeline& timeline_;
    const model::ClockTree& clocks_;
    Counters counters_;
    uint64_t cycleLimit_ = 0;
    Deadline deadline_;
    std::atomic<bool> stopRequested_{false};
    mutable bool clockKnown_ = false;
    mutable uint64_t clockChanges_ = 0; // the clock tree's count the clock was computed at
    mutable uint32_t clock_ = 0;
};

} // namespace mulcon::sim
