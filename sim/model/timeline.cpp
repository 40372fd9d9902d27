#include "timeline.h"

#include <cstdint>

namespace mulcon::model {

Timeline::EventId Timeline::schedule(Cycles when, std::function<void()> action)
{
    const EventId id = nextId_++;
    events_.emplace(Key{when, id}, std::move(action));
    whenById_.emplace(id, when);
    return id;
}

void Timeline::cancel(EventId id)
{
    const auto it = whenById_.find(id);
    if (it == whenById_.end()) {
        return;
    }
    events_.erase(Key{it->second, id});
    whenById_.erase(it);
}

// Each event due by `target`, in time order; the time steps to each as it runs.
void Timeline::runDue(Cycles target)
{
    while (!events_.empty() && events_.begin()->first.when <= target) {
        auto node = events_.extract(events_.begin());
        whenById_.erase(node.key().id);
        if (node.key().when > now_) {
            now_ = node.key().when;
        }
        node.mapped()();
    }
}

void Timeline::reset()
{
    events_.clear();
    whenById_.clear();
    now_ = 0;
}

} // namespace mulcon::model
