// The timeline: events run in time order (ties in the order scheduled), at their own time, once;
// a cancelled event never runs; the next event's time follows every change; it holds a bounded
// number of events.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "timeline.h"

using mulcon::model::Timeline;

namespace {

TEST(Timeline, RunsEventsInTimeOrderAndTiesInTheOrderScheduled)
{
    Timeline timeline;
    std::string ran;
    const auto note = [&](char c) { return [&ran, &timeline, c] { ran += c + std::to_string(timeline.now()); }; };
    timeline.schedule(30, note('c'));
    timeline.schedule(10, note('a'));
    timeline.schedule(30, note('d'));
    timeline.schedule(20, note('b'));
    EXPECT_EQ(timeline.nextEventTime(), 10u);
    timeline.advanceTo(25);
    EXPECT_EQ(ran, "a10b20");
    EXPECT_EQ(timeline.now(), 25u);
    EXPECT_EQ(timeline.nextEventTime(), 30u);
    timeline.advanceTo(30);
    EXPECT_EQ(ran, "a10b20c30d30");
    EXPECT_FALSE(timeline.hasPendingEvents());
    EXPECT_EQ(timeline.nextEventTime(), UINT64_MAX);
}

TEST(Timeline, CancelledEventsNeverRunAndTheNextTimeMovesOn)
{
    Timeline timeline;
    int runs = 0;
    const auto first = timeline.schedule(5, [&] { runs += 1; });
    timeline.schedule(9, [&] { runs += 10; });
    timeline.cancel(first);
    timeline.cancel(first); // twice, or an unknown id: nothing
    EXPECT_EQ(timeline.nextEventTime(), 9u);
    timeline.advanceTo(100);
    EXPECT_EQ(runs, 10);
    timeline.schedule(200, [&] { runs += 100; });
    timeline.reset();
    EXPECT_EQ(timeline.nextEventTime(), UINT64_MAX);
    timeline.advanceTo(300);
    EXPECT_EQ(runs, 10);
}

// A periodic source reschedules itself from its event; what comes due within the same advance runs
// in it, each at its own time, and an event for a time already passed runs on the next advance.
TEST(Timeline, EventsScheduledByEventsRunInTheSameAdvance)
{
    Timeline timeline;
    std::string ran;
    std::function<void()> tick = [&] {
        ran += std::to_string(timeline.now()) + " ";
        timeline.scheduleIn(7, [&tick] { tick(); });
    };
    timeline.schedule(7, [&tick] { tick(); });
    timeline.advanceTo(30);
    EXPECT_EQ(ran, "7 14 21 28 ");
    EXPECT_EQ(timeline.nextEventTime(), 35u);
    bool late = false;
    timeline.schedule(3, [&] { late = true; });
    EXPECT_EQ(timeline.nextEventTime(), 3u);
    timeline.advanceBy(0);
    EXPECT_TRUE(late);
    EXPECT_EQ(timeline.now(), 30u);
}

// The timeline holds kMaxEvents, in any order of scheduling; one more is refused, and those already
// pending run as before. A copy (a snapshot) runs the same events again.
TEST(Timeline, HoldsItsMostEventsAndRefusesOneMore)
{
    Timeline timeline;
    std::string ran;
    for (size_t i = 0; i < Timeline::kMaxEvents; ++i) {
        const uint64_t when = (i * 7) % Timeline::kMaxEvents; // not in time order
        timeline.schedule(when, [&ran, when] { ran += std::to_string(when) + " "; });
    }
    EXPECT_THROW(timeline.schedule(1, [] {}), std::length_error);
    const Timeline copy = timeline;
    timeline.advanceTo(Timeline::kMaxEvents);
    EXPECT_EQ(ran, "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 ");
    Timeline again = copy;
    ran.clear();
    again.advanceTo(Timeline::kMaxEvents);
    EXPECT_EQ(ran, "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 ");
    EXPECT_FALSE(again.hasPendingEvents());
}

} // namespace
