// The real calculator with its input at the line rate (--input-timing line): a burst of lines while
// the firmware is busy printing overruns the receiver and loses characters; once the input leaves
// it time (runs of line ends, which the console skips before a line), every later pass completes
// and prints the right product of the two values it shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "run.h"

#ifndef MULCON_IMAGE_PATH
#error "MULCON_IMAGE_PATH must name the firmware image"
#endif

namespace {

using mulcon::sim::RunOptions;
using mulcon::sim::RunResult;
using mulcon::sim::StopKind;

// Values whose text, product and printed product are exact, so the expectation is plain host
// arithmetic. Consecutive lines pair up either way round, whatever the burst left half done.
const char* const kValues[] = {"1.5", "2.25", "-4", "0.5", "3", "-0.75", "8", "1.25"};
constexpr int kSettledLines = 16;
// More line ends than characters the firmware sends in a pass: the line after them finds it waiting.
const std::string kPause(400, '\n');

std::string fixed(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", v);
    return text;
}

TEST(CalculatorOverrun, PassesAfterAnOverrunBurstPrintCorrectProducts)
{
    std::string input;
    for (int i = 0; i < 40; ++i) {
        input += std::to_string(i * 37 % 1000) + "." + std::to_string(i) + "\n";
    }
    for (int i = 0; i < kSettledLines; ++i) {
        input += kPause + kValues[i % 8] + "\n";
    }
    input += kPause;

    RunOptions options;
    options.inputTiming = mulcon::model::InputTiming::LineRate;
    options.maxCycles = 4'000'000'000;
    const RunResult r = mulcon::sim::run(MULCON_IMAGE_PATH, input, options);
    ASSERT_EQ(r.exit, StopKind::EndOfInput) << r.reason;
    EXPECT_GT(r.stats.uartOverruns, 0u) << "the burst must overrun the receiver";
    EXPECT_TRUE(r.guestErrors.empty()) << r.guestErrors.front();

    // The passes after the burst: from the echo of the first settled value on.
    const size_t settled = r.output.find("\nYou entered " + fixed(1.5));
    ASSERT_NE(settled, std::string::npos) << r.output;
    const std::regex result(R"(\n(-?[0-9]+\.[0-9]{6}) \* (-?[0-9]+\.[0-9]{6}) = (-?[0-9]+\.[0-9]{6}) )");
    int passes = 0;
    for (auto it = std::sregex_iterator(r.output.begin() + static_cast<long>(settled), r.output.end(), result);
         it != std::sregex_iterator(); ++it) {
        const float a = std::stof((*it)[1]);
        const float b = std::stof((*it)[2]);
        EXPECT_EQ((*it)[3].str(), fixed(a * b)) << it->str();
        ++passes;
    }
    // The first settled value may complete a pass the burst left open.
    EXPECT_GE(passes, kSettledLines / 2 - 1);
    // And the dialogue waits at a prompt when the input ends.
    const std::string tail = r.output.substr(r.output.size() - 20);
    EXPECT_TRUE(tail == "\nPlease enter a:    " || tail == "\nPlease enter b:    ") << tail;
}

} // namespace
