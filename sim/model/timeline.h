// Simulated time, counted in core clock cycles, with the events the peripherals schedule on it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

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
    Cycles nextEventTime() const { return events_.empty() ? UINT64_MAX : events_.begin()->first.when; }
    bool hasPendingEvents() const { return !events_.empty(); }

    // Moves the time forward to `target`, running every event due up to it in time order.
    void advanceTo(Cycles target)
    {
        if (nextEventTime() <= target) {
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

    struct Key {
        Cycles when;
        EventId id;
        bool operator<(const Key& other) const { return when != other.when ? when < other.when : id < other.id; }
    };
    std::map<Key, std::function<void()>> events_;
    std::map<EventId, Cycles> whenById_;
    Cycles now_ = 0;
    EventId nextId_ = 1;
};

} // namespace mulcon::model
