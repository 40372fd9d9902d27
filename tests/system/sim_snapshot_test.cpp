// Snapshots of the bare images, cut in the middle of each kind of state change: lines sending and
// receiving, an overrun at the line rate, SysTick counting and pending, PendSV, NMI and SVCall in
// the SCB, a device interrupt pending in the NVIC. Restored, each runs on as a fresh machine does.
#include <gtest/gtest.h>

#include "sim_images.h"
#include "snapshot_replay.h"

namespace {

using snapshot_replay::InputTiming;

struct Case {
    const char* image;
    const char* input;
    InputTiming timing;
    const char* queued = ""; // in the receiver's queue from the start
};

constexpr const char* kQueued = "the quick brown fox jumps over the lazy dog\n"
                                "the quick brown fox jumps over the lazy dog\n";

class SimSnapshot : public testing::TestWithParam<Case> {};

TEST_P(SimSnapshot, RestoredMidRunRunsOnAsAFreshMachine)
{
    const Case& c = GetParam();
    for (int percent = 4; percent <= 64; percent += 4) {
        SCOPED_TRACE(percent);
        snapshot_replay::expectRestoredRunsOnAsFresh(simImage(c.image), c.input, c.timing, percent / 100.0, c.queued);
    }
}

INSTANTIATE_TEST_SUITE_P(
    StateChanges, SimSnapshot,
    testing::Values(Case{"echo", "abc\ndef\n", InputTiming::OnDemand}, Case{"echo", "", InputTiming::OnDemand, kQueued},
                    Case{"echo", "", InputTiming::LineRate, kQueued}, Case{"echo", "abc\ndef\n", InputTiming::LineRate},
                    Case{"overrun", "wxyz", InputTiming::LineRate}, Case{"timing", "x", InputTiming::OnDemand},
                    Case{"exceptions", "r", InputTiming::OnDemand}, Case{"exceptions", "p", InputTiming::OnDemand},
                    Case{"exceptions", "n", InputTiming::OnDemand}, Case{"exceptions", "s", InputTiming::OnDemand},
                    Case{"faults", "d", InputTiming::OnDemand}),
    [](const testing::TestParamInfo<Case>& info) {
        return std::string(info.param.image) + "_" +
               (*info.param.queued != 0 ? std::string("queued") : std::string(1, info.param.input[0])) +
               (info.param.timing == InputTiming::LineRate ? "_line" : "");
    });

} // namespace
