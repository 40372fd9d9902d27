// A register the firmware polls is read past the bus's decoding, but never past what the bus tells
// or checks: an observer that arrives in the middle of a poll sees every read from then on, as one
// attached from the start does. Where the bus promises the core a read repeats, the core answers it
// itself up to the next event, and only where nothing it skips would have acted.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "console_bridge.h"
#include "cpu_core.h"
#include "device.h"
#include "idle_detector.h"
#include "machine.h"
#include "peripheral_bus.h"
#include "run.h"
#include "run_clock.h"
#include "same_run.h"
#include "script_port.h"
#include "sim_images.h"

namespace {

namespace field = mulcon::model::field;
using mulcon::model::InputTiming;
using mulcon::sim::CoreEvent;
using mulcon::sim::CoreRegister;
using mulcon::sim::CpuCore;
using mulcon::sim::ElfImage;
using mulcon::sim::Machine;
using mulcon::sim::StopKind;

// The cycle and address of every peripheral read from `from` on.
class BusReads : public mulcon::sim::CoreObserver {
  public:
    BusReads(const Machine& machine, uint64_t from) : machine_(machine), from_(from) {}
    bool wantsInstructions() const override { return false; }
    bool wantsBranches() const override { return false; }
    void busAccess(const mulcon::model::Access& access, const std::string&, uint32_t) override
    {
        if (!access.write && machine_.cycles() >= from_) {
            reads.emplace_back(machine_.cycles(), access.address);
        }
    }
    std::vector<std::pair<uint64_t, uint32_t>> reads;

  private:
    const Machine& machine_;
    uint64_t from_;
};

constexpr uint64_t kAttachAt = 30000; // while the echo image polls the transmitter and receiver
constexpr uint64_t kEnd = 60000;
const std::string kInput(200, 'x');

TEST(SimPollPath, AnObserverAttachedMidPollSeesTheReadsOneThereFromTheStartSees)
{
    Machine late(ElfImage::load(simImage("echo")));
    mulcon::sim::ScriptPort latePort(kInput);
    late.setFastForward(false);
    late.setSerialPort(&latePort);
    late.setCycleLimit(kAttachAt);
    ASSERT_EQ(late.run().kind, StopKind::TimeLimit);
    const uint64_t attached = late.cycles();
    BusReads fromThen(late, attached);
    late.addObserver(&fromThen);
    late.setCycleLimit(kEnd);
    ASSERT_EQ(late.run().kind, StopKind::TimeLimit);

    Machine throughout(ElfImage::load(simImage("echo")));
    mulcon::sim::ScriptPort port(kInput);
    BusReads all(throughout, attached);
    throughout.setFastForward(false);
    throughout.setSerialPort(&port);
    throughout.addObserver(&all);
    throughout.setCycleLimit(kEnd);
    ASSERT_EQ(throughout.run().kind, StopKind::TimeLimit);

    ASSERT_GT(all.reads.size(), 100u);
    EXPECT_EQ(fromThen.reads, all.reads);
    EXPECT_EQ(latePort.output(), port.output());
}

TEST(SimPollPath, ReadsTheCoreRepeatsItselfGiveTheRunOfReadsTheBusTakes)
{
    for (const InputTiming timing : {InputTiming::OnDemand, InputTiming::LineRate}) {
        SCOPED_TRACE(timing == InputTiming::OnDemand ? "on demand" : "line rate");
        const auto [repeated, taken] = runBothWays(simImage("echo"), kInput, timing, 4'000'000);
        ASSERT_GT(taken.output.size(), 100u);
        expectSameRun(repeated, taken);
    }
}

// A run stopped in the middle of a poll the core repeats itself leaves the machine as one whose bus
// takes every read: the core, the time and the last poll the detector keeps (a snapshot's own).
TEST(SimPollPath, AStopInsideARepeatedPollLeavesTheMachineOfReadsTheBusTakes)
{
    Machine repeated(ElfImage::load(simImage("echo")));
    Machine taken(ElfImage::load(simImage("echo")));
    mulcon::sim::ScriptPort repeatedPort(kInput);
    mulcon::sim::ScriptPort takenPort(kInput);
    AllBusAccesses observer;
    taken.addObserver(&observer);
    for (auto& [machine, port] : {std::pair{&repeated, &repeatedPort}, std::pair{&taken, &takenPort}}) {
        machine->setFastForward(false);
        machine->setSerialPort(port);
    }
    for (uint64_t limit = 20011; limit < kEnd; limit += 3947) {
        SCOPED_TRACE(limit);
        for (Machine* machine : {&repeated, &taken}) {
            machine->setCycleLimit(limit);
            ASSERT_EQ(machine->run().kind, StopKind::TimeLimit);
        }
        const Machine::Snapshot a = repeated.snapshot();
        const Machine::Snapshot b = taken.snapshot();
        EXPECT_EQ(a.core.cycles, b.core.cycles);
        EXPECT_EQ(a.core.instructions, b.core.instructions);
        EXPECT_EQ(a.core.r, b.core.r);
        EXPECT_EQ(a.timeline.now(), b.timeline.now());
        EXPECT_EQ(a.timeline.nextEventTime(), b.timeline.nextEventTime());
        EXPECT_EQ(a.poll.valid, b.poll.valid);
        EXPECT_EQ(a.poll.pc, b.poll.pc);
        EXPECT_EQ(a.poll.address, b.poll.address);
        EXPECT_EQ(a.poll.value, b.poll.value);
        EXPECT_EQ(a.poll.cycle, b.poll.cycle);
        EXPECT_EQ(a.lpuart0.foundReceiverEmpty(), b.lpuart0.foundReceiverEmpty());
    }
    EXPECT_EQ(repeatedPort.output(), takenPort.output());
}

// The bus as the machine wires it, under a core that runs a poll of LPUART0 STAT from flash; the
// core's bus counts the reads that reach it.
class PollBench : public mulcon::sim::CoreBus {
  public:
    static constexpr uint32_t kStat = 0x40054004u;

    // `code` from 0, R0 on STAT, R2 the flags the loop waits for.
    PollBench(std::initializer_list<uint16_t> code, uint32_t waitFor)
    {
        std::memcpy(flash.data(), std::data(code), 2 * code.size());
        device.sim().setField(field::SIM_SCGC5_LPUART0, 1);
        core.setReg(CoreRegister::R0, kStat);
        core.setReg(CoreRegister::R2, waitFor);
        core.setReg(CoreRegister::Pc, 0);
    }
    bool read(uint32_t address, unsigned bytes, uint32_t pc, uint32_t& value, std::string& cause) override
    {
        readCycles.push_back(core.cycles());
        return bus.read(address, bytes, pc, value, cause);
    }
    bool write(uint32_t address, unsigned bytes, uint32_t value, uint32_t pc, std::string& cause) override
    {
        return bus.write(address, bytes, value, pc, cause);
    }
    void enable(mulcon::model::Field f) { device.lpuart0().setField(f, 1); }

    std::array<uint8_t, 64> flash{};
    std::array<uint8_t, 64> ram{};
    mulcon::model::Device device;
    CpuCore core{mulcon::sim::CoreMemory{flash, 0x1FFFFE00u, ram, this}};
    mulcon::sim::RunClock clock{core, device.timeline(), device.clocks()};
    mulcon::sim::IdleDetector idle{core, device.timeline()};
    mulcon::sim::ConsoleBridge console{device.lpuart0()};
    mulcon::sim::PeripheralBus bus{core, device, clock, idle, console};
    std::vector<uint64_t> readCycles;
};

// ldr r1, [r0]; tst r1, r2; beq (back to the ldr); b . : 5 cycles a round, the read 1 cycle in.
constexpr std::initializer_list<uint16_t> kPoll = {0x6801, 0x4211, 0xD0FC, 0xE7FE};
// The same with adds r3, #1 in the round: its registers never repeat, so no round is skipped.
constexpr std::initializer_list<uint16_t> kCountingPoll = {0x6801, 0x3301, 0x4211, 0xD0FB, 0xE7FE};
constexpr uint32_t kRdrf = 1u << 21;

TEST(SimPollPath, TheBusPromisesAReadOnlyWhereItsRepeatsWouldChangeNothing)
{
    // The receiver off: RDRF never comes, nothing is due. The second look is promised for good.
    PollBench off(kPoll, kRdrf);
    off.idle.setFastForward(false);
    EXPECT_EQ(off.core.run(1000), CoreEvent::None);
    EXPECT_EQ(off.readCycles, (std::vector<uint64_t>{1, 6}));
    EXPECT_EQ(off.core.cycles(), 1000u);

    // Fast-forward on: the detector sees every round it could skip.
    PollBench skipping(kCountingPoll, kRdrf);
    EXPECT_EQ(skipping.core.run(1000), CoreEvent::None);
    EXPECT_EQ(skipping.readCycles.size(), 167u); // a round of 6 cycles

    // The receiver on and found empty, the transmitter settled: the second look is a wait for
    // input that ends the run, not a promise.
    PollBench empty(kPoll, kRdrf);
    empty.idle.setFastForward(false);
    empty.enable(field::LPUART_CTRL_RE);
    empty.enable(field::LPUART_CTRL_TE);
    EXPECT_EQ(empty.core.run(1000), CoreEvent::None);
    EXPECT_EQ(empty.readCycles, (std::vector<uint64_t>{1, 6}));
    EXPECT_TRUE(empty.bus.takeInputWait());
    EXPECT_LT(empty.core.cycles(), 20u);
}

// A look at an empty receiver starts a queued character on demand: that first read is not promised,
// the second is, up to the character's arrival, which the first read after it sees at the cycle a
// run through the bus sees it.
TEST(SimPollPath, AnOnDemandCharacterArrivesAtTheReadItArrivesAtThroughTheBus)
{
    std::vector<uint64_t> seen[2];
    for (const bool observed : {false, true}) {
        PollBench bench(kPoll, kRdrf);
        bench.idle.setFastForward(false);
        bench.device.mcg().setField(field::MCG_MC_HIRCEN, 1);
        bench.device.sim().setField(field::SIM_SOPT2_LPUART0SRC, 1);
        bench.device.portb().setField(field::PORT_PCR_MUX, 2, 2);
        bench.enable(field::LPUART_CTRL_RE);
        if (observed) {
            bench.device.bus().setObserver([](const mulcon::model::Access&, const std::string&) {});
        }
        const uint8_t byte = 'a';
        bench.device.lpuart0().queueInput(&byte, 1);
        for (int slice = 0; slice < 20 && bench.core.pc() != 6; ++slice) {
            bench.core.run(bench.core.cycles() + 1000);
            bench.clock.sync();
        }
        ASSERT_EQ(bench.core.pc(), 6u) << "the character never arrived";
        EXPECT_EQ(bench.device.lpuart0().pendingInput(), 0u);
        seen[observed] = bench.readCycles;
    }
    ASSERT_GT(seen[true].size(), 4u);
    ASSERT_EQ(seen[false].size(), 3u);
    EXPECT_EQ(seen[false][0], seen[true][0]);
    EXPECT_EQ(seen[false][1], seen[true][1]);
    EXPECT_EQ(seen[false].back(), seen[true].back());
}

// A register of the system region the poll path keeps after a privileged read is refused as any
// other access there once the core drops its privilege: the kept read checks it as the bus does.
TEST(SimPollPath, AKeptReadOfTheSystemRegionIsRefusedUnprivileged)
{
    constexpr uint32_t kSysTickValue = 0xE000E018u;
    const struct {
        uint16_t access; // after ldr r1, [r0]; msr CONTROL, r3 (nPRIV): the access refused
        std::string cause;
    } cases[] = {
        {0x6801, "read of 0xE000E018: unprivileged access to the system region"},  // ldr r1, [r0]
        {0x6001, "write to 0xE000E018: unprivileged access to the system region"}, // str r1, [r0]
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        PollBench bench({0x6801, 0xF383, 0x8814, c.access, 0xE7FE}, 0);
        bench.core.setReg(CoreRegister::R0, kSysTickValue);
        bench.core.setReg(CoreRegister::R3, 1);
        ASSERT_EQ(bench.core.run(100), CoreEvent::Fault);
        EXPECT_EQ(bench.core.fault().kind, mulcon::sim::FaultKind::BusError);
        EXPECT_EQ(bench.core.fault().pc, 6u);
        EXPECT_EQ(bench.core.fault().cause, c.cause);
        EXPECT_EQ(bench.readCycles.size(), c.access == 0x6801 ? 2u : 1u); // the first read went through
    }
}

} // namespace
