// The profiler's accounting against the machine's clock: skipped loop rounds and time between
// events beyond the instructions are waiting, exception entries and returns cost their cycles, BL and BLX return to
// the right address, and the whole comes to the clock's cycles.
#include <gtest/gtest.h>

#include "profile_observer.h"
#include "synthetic_map.h"

namespace mulcon::observe {
namespace {

using sim::BranchKind;

TEST(ProfileObserver, EveryCycleOfTheClockIsInTheProfile)
{
    const SourceMap map = testing::syntheticMap();
    uint64_t clock = 1000;
    // BL at 0x104 (0xF000 0xF800), BLX r3 at 0x10C (0x4798).
    const auto code = [](uint32_t address) -> uint16_t { return address == 0x104 ? 0xF000 : 0x4798; };
    ProfileObserver profile(
        map, [&clock] { return clock; }, code, ExceptionCycles{15, 15});
    const auto run = [&](uint32_t pc, uint32_t cycles) {
        clock += cycles;
        profile.instructionExecuted(pc, cycles);
    };
    run(0x104, 3);
    profile.branchTaken(0x104, 0x140, BranchKind::Call);
    run(0x140, 1);
    // A load finds a poll loop at its bus access, one cycle into its two: 100 rounds skipped.
    clock += 1 + 500;
    profile.loopSkipped(0x140, 500, 200);
    clock += 1;
    profile.instructionExecuted(0x140, 2);
    clock += 200 + 15; // asleep, then the exception's entry
    profile.exceptionEntered(15, 0x142);
    run(0x180, 2);
    profile.branchTaken(0x180, 0x1234, BranchKind::Return); // inside the handler: ends nothing
    clock += 15;
    profile.exceptionReturned(15, 0x142);
    profile.branchTaken(0x180, 0x142, BranchKind::ExceptionReturn);
    run(0x146, 3);
    profile.branchTaken(0x146, 0x108, BranchKind::Return); // foo returns after the BL
    run(0x10C, 2);
    profile.branchTaken(0x10C, 0x140, BranchKind::Call);
    run(0x140, 1);
    profile.branchTaken(0x140, 0x10E, BranchKind::Return); // after the BLX
    clock += 40;                                           // the transmitter drains after the last instruction
    const CallGraph& graph = profile.finish();

    EXPECT_EQ(graph.total().cycles, clock - 1000);
    EXPECT_EQ(graph.total().instructions, 7u + 200u);
    const auto& arcs = graph.arcs();
    EXPECT_EQ(arcs.at(Arc{Position{testing::kMain, 0, 11}, testing::kFoo}).inclusive.cycles,
              1 + 500 + 2 + 200 + 32 + 3);
    EXPECT_EQ(arcs.at(Arc{Position{testing::kMain, 0, 12}, testing::kFoo}).inclusive.cycles, 1u);
    EXPECT_EQ(arcs.at(Arc{Position{testing::kFoo, 1, 20}, testing::kHandler}).inclusive.cycles, 32u);
    EXPECT_EQ(arcs.at(Arc{Position{testing::kFoo, 1, 20}, graph.waitingFunction()}).inclusive.cycles, 740u);
    EXPECT_EQ(arcs.at(Arc{Position{testing::kFoo, 1, 20}, graph.waitingFunction()}).count, 3u);
}

} // namespace
} // namespace mulcon::observe
