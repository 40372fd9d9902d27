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
};

class SimSnapshot : public testing::TestWithParam<Case> {};

TEST_P(SimSnapshot, RestoredMidRunRunsOnAsAFreshMachine)
{
    const Case& c = GetParam();
    for (const double cut : {0.2, 0.5, 0.75}) {
        SCOPED_TRACE(cut);
        snapshot_replay::expectRestoredRunsOnAsFresh(simImage(c.image), c.input, c.timing, cut);
    }
}

INSTANTIATE_TEST_SUITE_P(
    StateChanges, SimSnapshot,
    testing::Values(Case{"echo", "abc\ndef\n", InputTiming::OnDemand},
                    Case{"echo", "abc\ndef\n", InputTiming::LineRate}, Case{"overrun", "wxyz", InputTiming::LineRate},
                    Case{"timing", "x", InputTiming::OnDemand}, Case{"exceptions", "r", InputTiming::OnDemand},
                    Case{"exceptions", "p", InputTiming::OnDemand}, Case{"exceptions", "n", InputTiming::OnDemand},
                    Case{"exceptions", "s", InputTiming::OnDemand}, Case{"faults", "d", InputTiming::OnDemand}),
    [](const testing::TestParamInfo<Case>& info) {
        return std::string(info.param.image) + "_" + info.param.input[0] +
               (info.param.timing == InputTiming::LineRate ? "_line" : "");
    });

} // namespace
