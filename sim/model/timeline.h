// Simulated time, counted in core clock cycles, with the events the peripherals schedule on it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace mulcon::model {

using Cycles = uint64_t;

class Timeline {
  public:
    using EventId = uint64_t;

    Cycles now() const { return now_; }

    // Runs `action` once the time reaches `when` (at once on the next advance if it already has).
    EventId schedule(Cycles when, std::function<void()> action);
    EventId scheduleIn(Cycles delay, std::function<void()> action) { return schedule(now_ + delay, std::move(action)); }
    void cancel(EventId id);

    // The time of the earliest pending event, or UINT64_MAX when none is due.
    Cycles nextEventTime() const { return next_; }
    bool hasPendingEvents() const { return !events_.empty(); }

    // Moves the time forward to `target`, running every event due up to it in time order.
    void advanceTo(Cycles target)
    {
        if (next_ <= target) {
            runDue(target);
        }
        if (target > now_) {
            now_ = target;
        }
    }
    void advanceBy(Cycles delta) { advanceTo(now_ + delta); }

    void reset();

  private:
    void runDue(Cycles target);
    void noteNext() { next_ = events_.empty() ? UINT64_MAX : events_.back().when; }

    struct Event {
        Cycles when;
        EventId id;
        std::function<void()> action;
        // Later first: the earliest event is the last element.
        bool after(Cycles otherWhen, EventId otherId) const
        {
            return when != otherWhen ? when > otherWhen : id > otherId;
        }
    };
    // A handful of events at most: a sorted vector schedules and runs them without allocating.
    std::vector<Event> events_;
    Cycles now_ = 0;
    // The earliest event's time, kept at hand: every bus access and run slice asks for it.
    Cycles next_ = UINT64_MAX;
    EventId nextId_ = 1;
};

} // namespace mulcon::model
