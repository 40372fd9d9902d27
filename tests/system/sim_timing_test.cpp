// Time through the core: character times of the LPUART, fast-forwarded polls that keep every
// count exact, and the receiver's overrun at the line rate.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "run.h"
#include "sim_images.h"

namespace {

using mulcon::model::InputTiming;
using mulcon::sim::RunOptions;
using mulcon::sim::RunResult;
using mulcon::sim::StopKind;

// The images run the core at its reset clock of 4 MHz and the line at 48 MHz / (26 x 96): a bit
// lasts 208 core cycles.
constexpr unsigned kBitCycles = 208;

TEST(SimTiming, EachFrameFormatTakesItsBitsAtTheLineRate)
{
    const RunResult r = mulcon::sim::run(simImage("timing"), "f");
    ASSERT_EQ(r.exit, StopKind::Halt) << r.reason;
    // The measured character is 'U' each time; the counts follow.
    const size_t counts = r.output.find_first_not_of('U');
    ASSERT_EQ(counts, 6u) << r.output;
    std::istringstream fields(r.output.substr(counts));
    std::string field;
    int formats = 0;
    while (fields >> field) {
        const size_t colon = field.find(':');
        ASSERT_NE(colon, std::string::npos) << r.output;
        const unsigned bits = std::stoul(field.substr(0, colon));
        const unsigned counts = std::stoul(field.substr(colon + 1));
        // From the VAL read before the DATA write to the one after TC: the frame and the few
        // instructions of the poll around it.
        EXPECT_GE(counts, bits * kBitCycles) << field;
        EXPECT_LE(counts, bits * kBitCycles + 24) << field;
        ++formats;
    }
    EXPECT_EQ(formats, 6) << r.output;
}

// The timing image on `input` with fast-forward on, checked against the run of every poll: the same
// output, cycles, instructions and exceptions. The fast-forwarded run.
RunResult fastAsStepped(const std::string& input)
{
    RunOptions stepped;
    stepped.fastForward = false;
    const RunResult fast = mulcon::sim::run(simImage("timing"), input);
    const RunResult slow = mulcon::sim::run(simImage("timing"), input, stepped);
    EXPECT_EQ(fast.exit, StopKind::Halt) << fast.reason;
    EXPECT_EQ(fast.output, slow.output);
    EXPECT_EQ(fast.stats.cycles, slow.stats.cycles);
    EXPECT_EQ(fast.stats.instructions, slow.stats.instructions);
    EXPECT_EQ(fast.stats.exceptions, slow.stats.exceptions);
    return fast;
}

TEST(SimTiming, FastForwardGivesTheSameOutputAndCountsAsRunningEveryPoll)
{
    const RunResult fast = fastAsStepped("x");
    // Behind the transmit buffer the 40th character goes into DATA as the 38th leaves the line:
    // 38 characters of 2080 cycles with a tick every 1000.
    EXPECT_NE(fast.output.find(" ticks=79 "), std::string::npos) << fast.output;
}

// A poll whose round also reads RAM is looked at again after every exception: the tick's handler
// may have changed what it reads. One that reads only its register goes on being skipped (above).
TEST(SimTiming, APollThatReadsWhatTheTickChangesEndsAtTheFirstTick)
{
    EXPECT_EQ(fastAsStepped("t").output, "zzzzzzzzzz tc=0000000000\n");
}

TEST(SimTiming, LineRateInputOverrunsAReceiverNobodyReads)
{
    RunOptions line;
    line.inputTiming = InputTiming::LineRate;
    const RunResult r = mulcon::sim::run(simImage("overrun"), "wxyz", line);
    // The first byte waits in DATA, the second completes over it and sets OR, and while OR stays
    // set the receiver takes nothing more.
    EXPECT_EQ(r.output, "RDRF=1 OR=1\nw");
    EXPECT_EQ(r.exit, StopKind::EndOfInput) << r.reason;
    EXPECT_EQ(r.stats.uartOverruns, 3u);
    EXPECT_EQ(r.stats.uartBytesIn, 1u);
}

TEST(SimTiming, OnDemandInputWaitsForTheFirmwareAndLosesNothing)
{
    const RunResult r = mulcon::sim::run(simImage("overrun"), "wxyz");
    EXPECT_EQ(r.output, "RDRF=0 OR=0\nwxyz");
    EXPECT_EQ(r.exit, StopKind::EndOfInput) << r.reason;
    EXPECT_EQ(r.stats.uartOverruns, 0u);
}

} // namespace
