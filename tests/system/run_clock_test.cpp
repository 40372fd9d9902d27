// The simulated seconds of the real calculator image, which runs its bring-up at the reset clock
// (4 MHz) and the rest at 48 MHz: they follow the clock's stretches alone, not how the run is cut
// into slices, stops and single steps.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "machine.h"
#include "script_port.h"

namespace {

using mulcon::sim::ElfImage;
using mulcon::sim::Machine;
using mulcon::sim::MachineStats;
using mulcon::sim::ScriptPort;
using mulcon::sim::StopKind;

constexpr const char* kInput = "2\n4\n-1.5e3\n0.25\n";

struct Leg {
    std::string output;
    MachineStats stats;
};

// The whole input in one run, or (`piece` not 0) in runs of `piece` cycles each, every one of them
// begun with `steps` single steps.
Leg runCut(uint64_t piece, int steps)
{
    Machine machine(ElfImage::load(MULCON_IMAGE_PATH));
    ScriptPort port(kInput);
    machine.setSerialPort(&port);
    for (uint64_t limit = piece;; limit += piece) {
        machine.setCycleLimit(limit);
        for (int i = 0; i < steps; ++i) {
            machine.step();
        }
        const StopKind stop = machine.run().kind;
        if (stop != StopKind::TimeLimit) {
            EXPECT_EQ(stop, StopKind::EndOfInput);
            break;
        }
    }
    machine.setSerialPort(nullptr);
    return Leg{port.output(), machine.stats()};
}

TEST(RunClock, TheSecondsAreTheSameHoweverTheRunIsCut)
{
    const Leg whole = runCut(0, 0);
    ASSERT_NE(whole.output.find("-1500.000000 * 0.250000 = -375.000000"), std::string::npos) << whole.output;
    EXPECT_GT(whole.stats.seconds, static_cast<double>(whole.stats.cycles) / 48e6);
    EXPECT_LT(whole.stats.seconds, static_cast<double>(whole.stats.cycles) / 40e6) << "most at 48 MHz";
    for (const auto& [piece, steps] : {std::pair{uint64_t{99'991}, 0}, std::pair{uint64_t{1'234'567}, 3}}) {
        const Leg cut = runCut(piece, steps);
        EXPECT_EQ(cut.output, whole.output) << piece;
        EXPECT_EQ(cut.stats.cycles, whole.stats.cycles) << piece;
        EXPECT_EQ(cut.stats.instructions, whole.stats.instructions) << piece;
        EXPECT_EQ(cut.stats.seconds, whole.stats.seconds) << piece; // bit for bit
    }
}

} // namespace
