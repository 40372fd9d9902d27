#include "timeline.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace mulcon::model {

// A new event is the last of those at its time (its id is the highest): it goes in front of every
// event due no later. Those move up one place from the earliest end, where most events land (a
// character's or a tick's next event is the next or the second of all).
Timeline::Event& Timeline::place(Cycles when)
{
    if (count_ == kMaxEvents) {
        overflow();
    }
    size_t at = count_++;
    while (at > 0 && events_[at - 1].when <= when) {
        events_[at] = events_[at - 1];
        --at;
    }
    Event& event = events_[at];
    event.when = when;
    event.id = nextId_++;
    noteNext();
    return event;
}

void Timeline::overflow()
{
    throw std::length_error("more than " + std::to_string(kMaxEvents) + " events pending on the timeline");
}

void Timeline::cancel(EventId id)
{
    const auto end = events_.begin() + static_cast<ptrdiff_t>(count_);
    const auto it = std::find_if(events_.begin(), end, [&](const Event& e) { return e.id == id; });
    if (it == end) {
        return;
    }
    std::copy(it + 1, end, it);
    --count_;
    noteNext();
}

// Each event due by `target`, in time order; the time steps to each as it runs. Only its action is
// taken off the list before it runs (it may schedule others).
void Timeline::runDue(Cycles target)
{
    while (count_ != 0 && events_[count_ - 1].when <= target) {
        const Event& next = events_[--count_];
        const Cycles when = next.when;
        const Action action = next.action;
        now_ = std::max(now_, when);
        noteNext();
        action();
    }
}

void Timeline::reset()
{
    count_ = 0;
    next_ = UINT64_MAX;
    now_ = 0;
}

} // namespace mulcon::model
