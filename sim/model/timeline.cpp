#include "timeline.h"

#include <algorithm>
#include <cstdint>

namespace mulcon::model {

Timeline::EventId Timeline::schedule(Cycles when, const Action& action)
{
    const EventId id = nextId_++;
    const auto at = std::find_if(events_.begin(), events_.end(), [&](const Event& e) { return !e.after(when, id); });
    events_.insert(at, Event{when, id, action});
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

// Each event due by `target`, in time order; the time steps to each as it runs.
void Timeline::runDue(Cycles target)
{
    while (!events_.empty() && events_.back().when <= target) {
        const Event event = events_.back();
        events_.pop_back();
        if (event.when > now_) {
            now_ = event.when;
        }
        noteNext();
        event.action();
    }
}

void Timeline::reset()
{
    events_.clear();
    next_ = UINT64_MAX;
    now_ = 0;
}

} // namespace mulcon::model
