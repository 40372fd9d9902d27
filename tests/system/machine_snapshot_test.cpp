// Snapshots of the machine running the calculator: a restored snapshot runs on exactly as the
// machine did from that point (output, cycles, instructions, exceptions), also after other input
// took the machine elsewhere in between.
#include <gtest/gtest.h>

#include <stdexcept>

#include "machine.h"
#include "script_port.h"
#include "snapshot_replay.h"

namespace {

using mulcon::sim::ElfImage;
using mulcon::sim::Machine;
using mulcon::sim::MachineStats;
using mulcon::sim::ScriptPort;
using mulcon::sim::StopKind;

struct Leg {
    std::string output;
    MachineStats stats;
};

Leg runOn(Machine& machine, const std::string& input)
{
    ScriptPort port(input);
    machine.setSerialPort(&port);
    EXPECT_EQ(machine.run().kind, StopKind::EndOfInput);
    machine.setSerialPort(nullptr);
    return Leg{port.output(), machine.stats()};
}

TEST(MachineSnapshot, RestoredRunsOnAsFromTheSnapshot)
{
    Machine machine(ElfImage::load(MULCON_IMAGE_PATH));
    runOn(machine, "12\n"); // at the second prompt, in the middle of a pass
    const Machine::Snapshot snapshot = machine.snapshot();
    const uint64_t cyclesAtSnapshot = machine.cycles();

    const Leg first = runOn(machine, "34\n");
    ASSERT_NE(first.output.find("12.000000 * 34.000000 = 408.000000"), std::string::npos) << first.output;
    runOn(machine, "5\n6\n7\n"); // elsewhere: another pass and a half

    machine.restore(snapshot);
    EXPECT_EQ(machine.cycles(), cyclesAtSnapshot);
    const Leg again = runOn(machine, "34\n");
    EXPECT_EQ(again.output, first.output);
    EXPECT_EQ(again.stats.cycles, first.stats.cycles);
    EXPECT_EQ(again.stats.instructions, first.stats.instructions);
    EXPECT_EQ(again.stats.exceptions, first.stats.exceptions);
    EXPECT_EQ(again.stats.uartBytesOut, first.stats.uartBytesOut);
}

TEST(MachineSnapshot, RestoresTheRamTheFirmwareChanged)
{
    Machine machine(ElfImage::load(MULCON_IMAGE_PATH));
    runOn(machine, "");
    const Machine::Snapshot snapshot = machine.snapshot();
    std::vector<uint8_t> before(ElfImage::kRamEnd - ElfImage::kRamBase);
    ASSERT_EQ(machine.readMemory(ElfImage::kRamBase, before), before.size());
    runOn(machine, "99\n99\n");
    std::vector<uint8_t> after(before.size());
    machine.readMemory(ElfImage::kRamBase, after);
    ASSERT_NE(after, before);
    machine.restore(snapshot);
    machine.readMemory(ElfImage::kRamBase, after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(machine.readRegister(mulcon::sim::CoreRegister::Pc), snapshot.core.r[15]);
}

// Taken at reset, before the firmware switches the core clock from 4 MHz to 48 MHz: after the
// restore the seconds count at the reset clock again, then at the switched one.
TEST(MachineSnapshot, RestoredClockCountsTheSecondsAgain)
{
    Machine machine(ElfImage::load(MULCON_IMAGE_PATH));
    const Machine::Snapshot snapshot = machine.snapshot();
    const Leg first = runOn(machine, "");
    runOn(machine, "2\n3\n");
    machine.restore(snapshot);
    const Leg again = runOn(machine, "");
    EXPECT_EQ(again.output, first.output);
    EXPECT_EQ(again.stats.cycles, first.stats.cycles);
    EXPECT_GT(first.stats.seconds, static_cast<double>(first.stats.cycles) / 48e6);
    EXPECT_LT(first.stats.seconds, static_cast<double>(first.stats.cycles) / 8e6) << "most at 48 MHz";
    EXPECT_EQ(again.stats.seconds, first.stats.seconds);
}

// Cut during the bring-up (the clock switch from 4 MHz to 48 MHz, the oscillator starting, the first
// ticks) and in the dialogue (echo, results sent, ticks), and taken into the room of one before.
TEST(MachineSnapshot, RestoredMidRunRunsOnAsAFreshMachine)
{
    for (const double cut : {0.00002, 0.0001, 0.0005, 0.002, 0.3, 0.7}) {
        SCOPED_TRACE(cut);
        snapshot_replay::expectRestoredRunsOnAsFresh(MULCON_IMAGE_PATH, "12\n34\n5\n-6\n",
                                                     mulcon::model::InputTiming::OnDemand, cut);
    }
}

TEST(MachineSnapshot, AnotherMachinesSnapshotIsRefused)
{
    Machine first(ElfImage::load(MULCON_IMAGE_PATH));
    Machine second(ElfImage::load(MULCON_IMAGE_PATH));
    Machine::Snapshot snapshot = first.snapshot();
    EXPECT_THROW(second.restore(snapshot), std::invalid_argument);
    EXPECT_THROW(second.snapshot(snapshot), std::invalid_argument);
    EXPECT_EQ(runOn(second, "").output, runOn(first, "").output) << "neither machine was touched";
}

} // namespace
