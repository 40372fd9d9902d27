// Critical sections that meet a pending tick: the plain run leaves out the probes for a loop that the
// code proves would find none, and must end, count and time everything as a run that probes at
// every slice end (a run that counts branches, whose probes all run).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "machine.h"
#include "script_port.h"
#include "sim_images.h"

namespace {

using mulcon::sim::BranchCounts;
using mulcon::sim::ElfImage;
using mulcon::sim::Machine;
using mulcon::sim::MachineStats;
using mulcon::sim::ScriptPort;
using mulcon::sim::Stop;
using mulcon::sim::StopKind;

struct Outcome {
    Stop stop;
    MachineStats stats;
};

void firstCount(void*, uint32_t) {}

Outcome runTiming(const char* input, bool countBranches)
{
    Machine machine(ElfImage::load(simImage("timing")));
    std::vector<uint8_t> table(1u << 12);
    const BranchCounts counts{table.data(), static_cast<uint32_t>(table.size() - 1), &firstCount, nullptr};
    if (countBranches) {
        machine.setBranchCounts(&counts);
    }
    ScriptPort port(input);
    machine.setSerialPort(&port);
    machine.setCycleLimit(50'000'000);
    Outcome run{machine.run(), machine.stats()};
    machine.setSerialPort(nullptr);
    return run;
}

struct Case {
    const char* input;
    StopKind exit;
};

class SimMasked : public testing::TestWithParam<Case> {};

TEST_P(SimMasked, LeavingOutProbesThatFindNothingChangesNoFigure)
{
    const Outcome plain = runTiming(GetParam().input, false);
    const Outcome probed = runTiming(GetParam().input, true);
    EXPECT_EQ(plain.stop.kind, GetParam().exit) << plain.stop.reason;
    EXPECT_EQ(plain.stop.kind, probed.stop.kind);
    EXPECT_EQ(plain.stop.reason, probed.stop.reason);
    EXPECT_EQ(plain.stop.pc, probed.stop.pc);
    EXPECT_EQ(plain.stats.instructions, probed.stats.instructions);
    EXPECT_EQ(plain.stats.cycles, probed.stats.cycles);
    EXPECT_EQ(plain.stats.exceptions, probed.stats.exceptions);
    EXPECT_EQ(plain.stats.uartBytesOut, probed.stats.uartBytesOut);
    // Bit for bit: the seconds are summed at every slice end, so one more or one fewer rounds them
    // differently.
    EXPECT_EQ(plain.stats.seconds, probed.stats.seconds);
    EXPECT_GT(plain.stats.exceptions, 50u); // the tick came
}

// m: the sections end (the image's own end is a halt); h: then a loop with PRIMASK set that only a
// probe finds; x: ticks while sending, the sections short and storing.
INSTANTIATE_TEST_SUITE_P(Images, SimMasked,
                         testing::Values(Case{"m", StopKind::Halt}, Case{"h", StopKind::Halt},
                                         Case{"x", StopKind::Halt}));

} // namespace
