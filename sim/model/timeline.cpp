#include "timeline.h"

#include <algorithm>
#include <cstdint>

namespace mulcon::model {

// A new event is the last of those at its time (its id is the highest): it goes in front of every
// event due no later. Those move up one place from the earliest end, where most events land (a
// character's or a tick's next event is the next or the second of all).
Timeline::EventId Timeline::schedule(Cycles when, const Action& action)
{
    const EventId id = nextId_++;
    events_.push_back(Event{when, id, action});
    size_t at = events_.size() - 1;
    if (at > 0 && events_[at - 1].when <= when) {
        const Event event = events_[at];
        do {
            events_[at] = events_[at - 1];
            --at;
        } while (at > 0 && events_[at - 1].when <= when);
        events_[at] = event;
    }
    noteNext();
    return id;
}

void Timeline::cancel(EventId id)
{
    const auto it = std::find_if(events_.begin(), events_.end(), [&](const Event& e) { return e.id == id; });
    if (it == events_.end()) {
        return;
    }
    events_.erase(it);
    noteNext();
}

// Each event due by `target`, in time order; the time steps to each as it runs. Only its action is
// taken off the list before it runs (it may schedule others).
void Timeline::runDue(Cycles target)
{
    while (!events_.empty() && events_.back().when <= target) {
        const Cycles when = events_.back().when;
        const Action action = events_.back().action;
        events_.pop_back();
        now_ = std::max(now_, when);
        noteNext();
        action();
    }
}

void Timeline::reset()
{
    events_.clear();
    next_ = UINT64_MAX;
    now_ = 0;
}

} // namespace mulcon::model
