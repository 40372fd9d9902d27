// How runs end, what they report, and that they repeat exactly.
#include <gtest/gtest.h>

#include "machine.h"
#include "run.h"
#include "script_port.h"
#include "sim_images.h"

namespace {

using mulcon::sim::RunOptions;
using mulcon::sim::RunResult;
using mulcon::sim::StopKind;

TEST(SimRun, EndsCleanlyWhenTheInputIsUsedUpAndTheFirmwareWaitsForMore)
{
    const RunResult r = mulcon::sim::run(simImage("echo"), "abc");
    EXPECT_EQ(r.output, "ABC");
    EXPECT_EQ(r.exit, StopKind::EndOfInput);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.inputConsumed, 3u);
    EXPECT_NE(r.reason.find("(uart_getc())"), std::string::npos) << r.reason;
    EXPECT_EQ(r.stats.uartBytesIn, 3u);
    EXPECT_EQ(r.stats.uartBytesOut, 3u);
}

TEST(SimRun, TwoRunsGiveTheSameOutputAndCycleCounts)
{
    const RunResult first = mulcon::sim::run(simImage("timing"), "x");
    const RunResult second = mulcon::sim::run(simImage("timing"), "x");
    EXPECT_EQ(first.output, second.output);
    EXPECT_EQ(first.stats.cycles, second.stats.cycles);
    EXPECT_EQ(first.stats.instructions, second.stats.instructions);
    EXPECT_EQ(first.stats.exceptions, second.stats.exceptions);
    EXPECT_EQ(first.reason, second.reason);
}

struct HaltCase {
    const char* image;
    const char* input;
    StopKind exit;
    int status;
    const char* reason; // in the reason line
};

const HaltCase kHalts[] = {
    {"echo", "abq", StopKind::Halt, 2, "halt: the core loops forever at 0x"},
    {"halts", "s", StopKind::Halt, 2, "and nothing can change what it reads in thread mode"},
    {"halts", "w", StopKind::Halt, 2, "and nothing can wake the core in thread mode"},
    {"halts", "d", StopKind::Halt, 2, "(DefaultISR) in SysTick"},
    {"halts", "e", StopKind::Halt, 2, "(sim_exit) in thread mode"},
    {"halts", "c", StopKind::TimeLimit, 4, "time limit: 2000000 cycles reached at"},
};

class SimHalts : public testing::TestWithParam<HaltCase> {};

TEST_P(SimHalts, EndWithTheirKindStatusAndReason)
{
    const HaltCase& c = GetParam();
    RunOptions options;
    options.maxCycles = 2000000;
    const RunResult r = mulcon::sim::run(simImage(c.image), c.input, options);
    EXPECT_EQ(r.exit, c.exit) << r.reason;
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
}

INSTANTIATE_TEST_SUITE_P(Ends, SimHalts, testing::ValuesIn(kHalts), [](const testing::TestParamInfo<HaltCase>& info) {
    return std::string(info.param.image) + "_" + info.param.input;
});

TEST(SimRun, AResetRequestRestartsTheImageWithItsRamKept)
{
    const RunResult r = mulcon::sim::run(simImage("halts"), "rr");
    EXPECT_EQ(r.output, "go\ngo\nreset kept RAM\n");
    EXPECT_EQ(r.exit, StopKind::Halt) << r.reason;
}

TEST(SimRun, TheStackLowWaterLiesBelowTheInitialStackPointer)
{
    const RunResult r = mulcon::sim::run(simImage("exceptions"), "r");
    EXPECT_EQ(r.stats.initialSp, 0x20000600u);
    ASSERT_TRUE(r.stats.stackLowWater.has_value());
    // main, the checksum's pushes and an exception frame at least.
    EXPECT_LT(*r.stats.stackLowWater, 0x20000600u - 32);
    EXPECT_GT(*r.stats.stackLowWater, 0x20000400u);
}

TEST(SimMachine, StopsAtABreakpointAndResumesPastIt)
{
    auto image = mulcon::sim::ElfImage::load(simImage("echo"));
    const mulcon::sim::Symbol* putc = image.find("_Z9uart_putcc");
    ASSERT_NE(putc, nullptr);
    mulcon::sim::Machine machine(std::move(image));
    mulcon::sim::ScriptPort port("ab");
    machine.setSerialPort(&port);
    ASSERT_TRUE(machine.addBreakpoint(putc->address));

    const mulcon::sim::Stop first = machine.run();
    EXPECT_EQ(first.kind, StopKind::Breakpoint) << first.reason;
    EXPECT_EQ(first.pc, putc->address);
    const mulcon::sim::Stop second = machine.run();
    EXPECT_EQ(second.kind, StopKind::Breakpoint) << second.reason;
    machine.removeBreakpoint(putc->address);
    EXPECT_EQ(machine.run().kind, StopKind::EndOfInput);
    EXPECT_EQ(port.output(), "AB");
}

TEST(SimMachine, StopsAfterAnInstructionWroteAWatchedAddress)
{
    auto image = mulcon::sim::ElfImage::load(simImage("exceptions"));
    const mulcon::sim::Symbol* ticks = image.find("g_ticks");
    const mulcon::sim::Symbol* handler = image.find("SysTick_Handler");
    ASSERT_NE(ticks, nullptr);
    ASSERT_NE(handler, nullptr);
    mulcon::sim::Machine machine(std::move(image));
    mulcon::sim::ScriptPort port("r");
    machine.setSerialPort(&port);
    ASSERT_TRUE(machine.addWatchpoint(ticks->address, 4, false, true));

    const auto valueAfterStop = [&] {
        uint8_t value[4] = {};
        EXPECT_EQ(machine.readMemory(ticks->address, value), 4u);
        return value[0];
    };
    const mulcon::sim::Stop zeroed = machine.run();
    EXPECT_EQ(zeroed.kind, StopKind::Watchpoint) << zeroed.reason;
    EXPECT_NE(zeroed.reason.find("(Reset_Handler)"), std::string::npos) << ".bss cleared: " << zeroed.reason;
    EXPECT_EQ(valueAfterStop(), 0u);

    const mulcon::sim::Stop counted = machine.run();
    EXPECT_EQ(counted.kind, StopKind::Watchpoint) << counted.reason;
    EXPECT_EQ(counted.dataAddress, ticks->address);
    EXPECT_GE(counted.pc, handler->address);
    EXPECT_LT(counted.pc, handler->address + handler->size);
    EXPECT_EQ(valueAfterStop(), 1u) << "the write has completed";
}

TEST(SimMachine, StepsOneInstructionAtATime)
{
    mulcon::sim::Machine machine(mulcon::sim::ElfImage::load(simImage("echo")));
    const uint64_t before = machine.cycles();
    const uint32_t pc = machine.readRegister(mulcon::sim::CoreRegister::Pc);
    const mulcon::sim::Stop stop = machine.step();
    EXPECT_EQ(stop.kind, StopKind::Step);
    EXPECT_EQ(machine.cycles(), before + 3) << "PUSH {r4, lr}: 1 + 2 cycles";
    EXPECT_NE(machine.readRegister(mulcon::sim::CoreRegister::Pc), pc);
}

} // namespace
