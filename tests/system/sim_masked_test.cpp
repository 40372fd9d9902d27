// Critical sections that meet a pending tick: the plain run leaves out the probes for a loop that the
// code proves would find none, and must end, count and time everything as a run that probes at
// every slice end (a run that counts branches, whose probes all run).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "machine.h"
#include "masked_stretch.h"
#include "script_port.h"
#include "sim_images.h"

namespace {

using mulcon::sim::BranchCounts;
using mulcon::sim::ElfImage;
using mulcon::sim::Machine;
using mulcon::sim::MachineStats;
using mulcon::sim::MaskedStretch;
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

// The proof itself, on a few halfwords of flash from address 0 (probes of 64 instructions):
// proven ways give the cycles of the longest one.
struct Stretch {
    const char* what;
    std::vector<uint16_t> code;
    uint64_t cycles; // MaskedStretch::kUnproven: not proven
};

class MaskedStretchProof : public testing::TestWithParam<Stretch> {};

TEST_P(MaskedStretchProof, ProvesOnlyWaysThatCannotComeBackToTheirStart)
{
    std::vector<uint8_t> flash;
    for (const uint16_t half : GetParam().code) {
        flash.push_back(static_cast<uint8_t>(half));
        flash.push_back(static_cast<uint8_t>(half >> 8));
    }
    flash.resize(flash.size() + 8, 0); // a literal pool
    MaskedStretch stretch(flash, 64);
    EXPECT_EQ(stretch.probeCycles(0), GetParam().cycles) << GetParam().what;
    EXPECT_EQ(stretch.probeCycles(0), GetParam().cycles) << GetParam().what << ", known";
}

constexpr uint64_t kUnproven = MaskedStretch::kUnproven;
constexpr uint16_t kCpsie = 0xB662, kCpsid = 0xB672;

INSTANTIATE_TEST_SUITE_P(Code, MaskedStretchProof,
                         testing::Values(Stretch{"CPSIE at once", {kCpsie}, 1},
                                         // SUBS r3,#1; BNE back; CPSIE: 32 rounds of 1 + 2 cycles fill the count.
                                         Stretch{"a count down", {0x3B01, 0xD1FD, kCpsie}, 96},
                                         Stretch{"CPSID, a literal load, CPSIE", {kCpsid, 0x4800, kCpsie}, 4},
                                         Stretch{"B to itself", {0xE7FE}, kUnproven},
                                         // ADDS r3,#1; SUBS r3,#1; B back: r3 comes back to what it was.
                                         Stretch{"a count undone", {0x3301, 0x3B01, 0xE7FC}, kUnproven},
                                         // ADDS r3,#1; MOVS r3,r2; B back: r3 ends as r2 was, which may be r3's start.
                                         Stretch{"a count overwritten", {0x3301, 0x0013, 0xE7FC}, kUnproven},
                                         // ADDS r3,#1; MOVS r2,r3; MOVS r3,r2; B back: r3 one up each round.
                                         Stretch{"a count through a copy", {0x3301, 0x001A, 0x0013, 0xE7FB}, 80},
                                         Stretch{"a store", {0x6008, kCpsie}, kUnproven},
                                         Stretch{"a load through a register", {0x6808, kCpsie}, kUnproven},
                                         Stretch{"a call", {0xF000, 0xF800, kCpsie}, kUnproven},
                                         Stretch{"a literal past the flash", {0x48FF, kCpsie}, kUnproven},
                                         Stretch{"a branch through a register", {0x4770}, kUnproven},
                                         Stretch{"off the end of the flash", {0x3301}, kUnproven}));

} // namespace
