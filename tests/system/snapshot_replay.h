// A snapshot taken in the middle of a run, into the room of one taken at power-on, restored after
// the run went on to its end: the device shows what a fresh machine shows there, and the run from
// there repeats the fresh machine's in every figure. What a model's state copy leaves out shows
// there: a register, a line flag, a pending event, a count.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine.h"
#include "script_port.h"

namespace snapshot_replay {

using mulcon::model::InputTiming;
using mulcon::model::RegisterBlock;
using mulcon::sim::ElfImage;
using mulcon::sim::Machine;
using mulcon::sim::MachineStats;
using mulcon::sim::ScriptPort;
using mulcon::sim::StopKind;

// Every register element of `block` as stored, and what a read of each register shows.
inline void appendRegisters(const RegisterBlock& block, std::vector<uint64_t>& out)
{
    using mulcon::model::Block;
    using mulcon::model::Reg;
#define MULCON_APPEND_REGISTER(BLOCK, REG, OFFSET, WIDTH, RESET, COUNT)                                                \
    if (block.block() == Block::BLOCK##_) {                                                                            \
        for (uint32_t i = 0; i < (COUNT); ++i) {                                                                       \
            out.push_back(block.value(Reg::BLOCK##_##REG, i));                                                         \
        }                                                                                                              \
        out.push_back(block.peek(OFFSET, WIDTH));                                                                      \
    }
    QT21H6_REGISTERS(MULCON_APPEND_REGISTER)
#undef MULCON_APPEND_REGISTER
}

// What the device and the machine show of their state without running.
inline std::vector<uint64_t> shownState(Machine& machine)
{
    mulcon::model::Device& d = machine.device();
    std::vector<uint64_t> out;
    for (const RegisterBlock* block :
         std::initializer_list<const RegisterBlock*>{&d.sim(), &d.smc(), &d.osc(), &d.mcg(), &d.porta(), &d.portb(),
                                                     &d.lpuart0(), &d.systick(), &d.scb(), &d.nvic()}) {
        appendRegisters(*block, out);
        out.push_back(block->changes());
    }
    const mulcon::model::Lpuart& uart = d.lpuart0();
    const MachineStats stats = machine.stats();
    out.insert(out.end(),
               {uart.bytesReceived(), uart.bytesTransmitted(), uart.overruns(), uart.pendingInput(), uart.receiveIdle(),
                uart.transmitIdle(), uart.foundReceiverEmpty(), d.systick().wraps(), d.timeline().now(),
                d.timeline().nextEventTime(), stats.instructions, stats.cycles, stats.exceptions});
    return out;
}

struct Leg {
    std::string output;
    StopKind stop;
    MachineStats stats;
    size_t consumed; // of the input, up to the leg's end
};

// `input` from byte `from` on, up to `cycleLimit` cycles in all (0: none).
inline Leg runFrom(Machine& machine, const std::string& input, size_t from, uint64_t cycleLimit)
{
    ScriptPort port(input.substr(from));
    machine.setSerialPort(&port);
    machine.setCycleLimit(cycleLimit);
    const StopKind stop = machine.run().kind;
    machine.setSerialPort(nullptr);
    return Leg{port.output(), stop, machine.stats(), from + port.consumed()};
}

inline void expectSameFigures(const MachineStats& a, const MachineStats& b)
{
    EXPECT_EQ(a.cycles, b.cycles);
    EXPECT_EQ(a.instructions, b.instructions);
    EXPECT_EQ(a.seconds, b.seconds);
    EXPECT_EQ(a.exceptions, b.exceptions);
    EXPECT_EQ(a.stackLowWater, b.stackLowWater);
    EXPECT_EQ(a.uartBytesIn, b.uartBytesIn);
    EXPECT_EQ(a.uartBytesOut, b.uartBytesOut);
    EXPECT_EQ(a.uartOverruns, b.uartOverruns);
}

// The check above for `image` on `input` from the serial port, after `queued` put in the receiver's
// queue at power-on, cut at `cut` of the whole run's cycles. The fresh machine is cut there too (a
// wait for input that the queue ends is timed from the run's start).
inline void expectRestoredRunsOnAsFresh(const std::string& image, const std::string& input, InputTiming timing,
                                        double cut, const std::string& queued = "")
{
    const auto poweredOn = [&] {
        auto m = std::make_unique<Machine>(ElfImage::load(image));
        m->setInputTiming(timing);
        m->device().lpuart0().queueInput(reinterpret_cast<const uint8_t*>(queued.data()), queued.size());
        return m;
    };
    const Leg whole = runFrom(*poweredOn(), input, 0, 0);
    const auto at = static_cast<uint64_t>(static_cast<double>(whole.stats.cycles) * cut);
    const auto fresh = poweredOn();
    const Leg freshFirst = runFrom(*fresh, input, 0, at);
    const std::vector<uint64_t> freshAtCut = shownState(*fresh);
    const Leg freshSecond = runFrom(*fresh, input, freshFirst.consumed, 0);
    ASSERT_EQ(freshFirst.stop, StopKind::TimeLimit) << "the cut lies inside the run";
    EXPECT_EQ(freshFirst.output + freshSecond.output, whole.output);

    const auto machine = poweredOn();
    Machine::Snapshot kept = machine->snapshot(); // at power-on, taken again below
    const Leg first = runFrom(*machine, input, 0, at);
    machine->snapshot(kept);
    EXPECT_EQ(shownState(*machine), freshAtCut);
    const Leg second = runFrom(*machine, input, first.consumed, 0);
    EXPECT_EQ(second.output, freshSecond.output);
    EXPECT_EQ(second.stop, freshSecond.stop);
    expectSameFigures(second.stats, freshSecond.stats);

    const std::string elsewhere = "input queued after the snapshot\n";
    machine->device().lpuart0().queueInput(reinterpret_cast<const uint8_t*>(elsewhere.data()), elsewhere.size());
    machine->restore(kept);
    EXPECT_EQ(shownState(*machine), freshAtCut);
    const Leg again = runFrom(*machine, input, first.consumed, 0);
    EXPECT_EQ(again.output, freshSecond.output);
    EXPECT_EQ(again.stop, freshSecond.stop);
    EXPECT_EQ(again.consumed, freshSecond.consumed);
    expectSameFigures(again.stats, freshSecond.stats);
}

} // namespace snapshot_replay
