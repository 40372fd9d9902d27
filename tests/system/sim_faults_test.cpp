// Faults become HardFault with their cause recorded and end in DefaultISR; a fault the core cannot
// take is lockup. Each row runs the faults image with one choice.
#include <gtest/gtest.h>

#include "run.h"
#include "script_port.h"
#include "sim_images.h"

namespace {

using mulcon::sim::StopKind;

struct FaultCase {
    const char* choice;
    StopKind exit;
    const char* cause; // in the reason line
};

const FaultCase kCases[] = {
    {"g", StopKind::Fault, "read of 0x40054004: access to a peripheral whose clock gate is off"},
    {"G", StopKind::Fault, "read of 0x5B854004: access to a peripheral whose clock gate is off"},
    {"u", StopKind::Fault, "read of unmapped address 0x30000000"},
    {"p", StopKind::Fault, "read of 0x40000000: unmapped address"},
    {"w", StopKind::Fault, "write to flash at 0x00000100"},
    {"a", StopKind::Fault, "unaligned data access"},
    {"i", StopKind::Fault, "invalid instruction 0xF100 0x0001"},
    {"b", StopKind::Fault, "read of unmapped address 0x1FFFFDF0"},
    {"k", StopKind::Fault, "BKPT instruction with no debugger attached"},
    {"v", StopKind::Fault, "SVC at a priority that blocks SVCall"},
    {"f", StopKind::Fault, "instruction fetch from unmapped address 0x30000000"},
    {"l", StopKind::Lockup, "the exception frame at 0x2FFFFFE0 (SP 0x30000000) is not in RAM"},
};

class SimFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(SimFaults, EndsInDefaultIsrWithTheCause)
{
    const FaultCase& c = GetParam();
    const mulcon::sim::RunResult r = mulcon::sim::run(simImage("faults"), c.choice);
    EXPECT_EQ(r.output, "go\n") << "what was sent before the fault leaves the line";
    EXPECT_EQ(r.exit, c.exit) << r.reason;
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.reason.find(c.cause), std::string::npos) << r.reason;
    if (c.exit == StopKind::Fault) {
        EXPECT_NE(r.reason.find("loops forever at"), std::string::npos) << r.reason;
        EXPECT_NE(r.reason.find("(DefaultISR) in HardFault"), std::string::npos) << r.reason;
    } else {
        EXPECT_EQ(r.reason.rfind("lockup: ", 0), 0u) << r.reason;
    }
}

INSTANTIATE_TEST_SUITE_P(Causes, SimFaults, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.choice); });

TEST(SimFaultsDevice, InterruptWithoutHandlerHaltsInDefaultIsrOfThatInterrupt)
{
    const mulcon::sim::RunResult r = mulcon::sim::run(simImage("faults"), "d");
    EXPECT_EQ(r.exit, StopKind::Halt) << r.reason;
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.reason.find("(DefaultISR) in LPUART0"), std::string::npos) << r.reason;
}

// A BKPT handler (semihosting) gets the BKPT's number first: taken, the firmware runs on after it;
// declined, the BKPT faults as without a handler.
TEST(SimFaultsBkpt, AHandlerThatTakesTheBkptLetsTheFirmwareRunOn)
{
    struct Taker : mulcon::sim::BkptHandler {
        bool handleBkpt(uint8_t imm, mulcon::sim::Machine&) override
        {
            seen.push_back(imm);
            return take;
        }
        bool take = true;
        std::vector<uint8_t> seen;
    };
    for (const bool take : {true, false}) {
        Taker taker;
        taker.take = take;
        mulcon::sim::Machine machine(mulcon::sim::ElfImage::load(simImage("faults")));
        mulcon::sim::ScriptPort port("k");
        machine.setSerialPort(&port);
        machine.setBkptHandler(&taker);
        const mulcon::sim::Stop stop = machine.run();
        EXPECT_EQ(taker.seen, std::vector<uint8_t>{1});
        EXPECT_EQ(stop.kind, take ? StopKind::Halt : StopKind::Fault) << stop.reason;
        EXPECT_NE(stop.reason.find(take ? "(sim_exit)" : "BKPT instruction with no debugger attached"),
                  std::string::npos)
            << stop.reason;
    }
}

} // namespace
