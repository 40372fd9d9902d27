// The real mulcon image in the simulator: the announcement and whole calculator dialogues, character
// for character, and a stress run of random lines after which the calculator still answers.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "run.h"

#ifndef MULCON_IMAGE_PATH
#error "MULCON_IMAGE_PATH must name the firmware image"
#endif

namespace {

using mulcon::sim::RunOptions;
using mulcon::sim::RunResult;
using mulcon::sim::StopKind;

const std::string kAnnouncement = "\nBaud set to 19200, 8-bit, 1-stop, no parity\n";
const std::string kPromptA = "\na * b = c\n\nPlease enter a:    ";

// What one pass shows once both lines are in: the echoes and the result line.
struct Pass {
    std::string a, b, product;
};

std::string passText(const Pass& p)
{
    return "\nYou entered " + p.a + "\nPlease enter b:    " + "\nYou entered " + p.b + "\n" + p.a + " * " + p.b +
           " = " + p.product + " ";
}

// The whole console output of a run whose input ends after the given passes: the firmware then
// waits at the next prompt for a.
std::string dialogue(const std::vector<Pass>& passes)
{
    std::string text = kAnnouncement + kPromptA;
    for (const Pass& p : passes) {
        text += passText(p) + kPromptA;
    }
    return text;
}

RunResult runCalculator(const std::string& input, uint64_t maxCycles = 400'000'000)
{
    RunOptions options;
    options.maxCycles = maxCycles;
    return mulcon::sim::run(MULCON_IMAGE_PATH, input, options);
}

struct DialogueCase {
    const char* name;
    std::string input;
    std::vector<Pass> passes;
};

class CalculatorDialogue : public ::testing::TestWithParam<DialogueCase> {};

TEST_P(CalculatorDialogue, ShowsExactlyTheExpectedText)
{
    const DialogueCase& c = GetParam();
    const RunResult r = runCalculator(c.input);
    EXPECT_EQ(r.output, dialogue(c.passes));
    EXPECT_EQ(r.exit, StopKind::EndOfInput) << r.reason;
    EXPECT_EQ(r.inputConsumed, c.input.size());
    EXPECT_EQ(r.stats.uartOverruns, 0u);
    EXPECT_TRUE(r.guestErrors.empty()) << r.guestErrors.front();
}

const Pass kTwoFour{"2.000000", "4.000000", "8.000000"};
const std::string kMax = "2147483647.000000";

INSTANTIATE_TEST_SUITE_P(
    Cases, CalculatorDialogue,
    ::testing::Values(
        DialogueCase{"TwoAndFour", "2\n4\n", {kTwoFour}}, DialogueCase{"CarriageReturns", "2\r4\r", {kTwoFour}},
        DialogueCase{"CrLfEndings", "2\r\n4\r\n", {kTwoFour}},
        DialogueCase{"LeadingEndsOfLineSkipped", "\r\n\r2\n\n\n4\r", {kTwoFour}},
        // A line that starts with NUL is empty to the parser: a and b keep 3.3f and 9.9f.
        DialogueCase{
            "NulLinesKeepTheInitialValues", std::string("\0\n\0\n", 4), {{"3.300000", "9.900000", "32.669998"}}},
        // The exact product 50331645 is rounded to single precision.
        DialogueCase{"ProductRoundedToFloat", "16777215\n3\n", {{"16777215.000000", "3.000000", "50331644.000000"}}},
        DialogueCase{"EntryRoundedToFloat", "16777217\n1\n", {{"16777216.000000", "1.000000", "16777216.000000"}}},
        DialogueCase{"TextWithoutDigitsIsZero", "abc\n5\n", {{"0", "5.000000", "0"}}},
        DialogueCase{"NegativeAndFractions", "-1.5\n0.25\n", {{"-1.500000", "0.250000", "-0.375000"}}},
        // 20 characters are a line without their end of line; the CR that follows is skipped.
        DialogueCase{"TwentyCharacterLine", "12345678901234567890\r2\n", {{kMax, "2.000000", kMax}}},
        // Of 25 characters the first 20 are a, the rest the next line.
        DialogueCase{"TwentyFiveCharacterLine", "1234567890123456789012345\n", {{kMax, "12345.000000", kMax}}},
        DialogueCase{"ManyPasses",
                     "1\n2\n3\n4\n-5\n6\n0.5\n0.5\n",
                     {{"1.000000", "2.000000", "2.000000"},
                      {"3.000000", "4.000000", "12.000000"},
                      {"-5.000000", "6.000000", "-30.000000"},
                      {"0.500000", "0.500000", "0.250000"}}},
        // A line the parser stores nothing from keeps the value of the pass before.
        DialogueCase{"EmptyLineKeepsThePreviousValue",
                     std::string("7\n2\n\0\n3\n", 8),
                     {{"7.000000", "2.000000", "14.000000"}, {"7.000000", "3.000000", "21.000000"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CalculatorDialogue, RunsForManyPassesInOneRun)
{
    std::string input;
    std::vector<Pass> passes;
    for (int i = 1; i <= 60; ++i) {
        input += std::to_string(i) + "\n" + std::to_string(i) + "\n";
        const std::string v = std::to_string(i) + ".000000";
        passes.push_back({v, v, std::to_string(i * i) + ".000000"});
    }
    const RunResult r = runCalculator(input, 2'000'000'000);
    EXPECT_EQ(r.output, dialogue(passes));
    EXPECT_EQ(r.exit, StopKind::EndOfInput) << r.reason;
}

// One line of random bytes the console takes as exactly one line: 1 to 20 characters other than
// CR and LF, and one end of line.
std::string randomLine(std::mt19937& rng)
{
    static const std::string kAlphabet =
        "0123456789000111+-..eEeE  \tabcxyzinfINFnanNAN()p\x01\x08\x1b\x7f\x80\xe9\xff";
    std::uniform_int_distribution<size_t> length(1, 20);
    std::uniform_int_distribution<size_t> pick(0, kAlphabet.size() - 1);
    std::uniform_int_distribution<int> nul(0, 15);
    std::string line;
    const size_t n = length(rng);
    for (size_t i = 0; i < n; ++i) {
        line += nul(rng) == 0 ? '\0' : kAlphabet[pick(rng)];
    }
    static const char* const kEnds[] = {"\n", "\r", "\r\n"};
    return line + kEnds[std::uniform_int_distribution<int>(0, 2)(rng)];
}

TEST(CalculatorStress, AnswersANormalPassAfterThousandsOfRandomLines)
{
    std::mt19937 rng(20261220);
    std::string input;
    for (int i = 0; i < 3000; ++i) { // an even count: the final pair is one pass
        input += randomLine(rng);
    }
    input += "2\n4\n";
    const RunResult r = runCalculator(input, 20'000'000'000);
    ASSERT_EQ(r.exit, StopKind::EndOfInput) << r.reason;
    EXPECT_EQ(r.inputConsumed, input.size());
    const std::string tail = passText(kTwoFour) + kPromptA;
    ASSERT_GE(r.output.size(), tail.size());
    EXPECT_EQ(r.output.substr(r.output.size() - tail.size()), tail);
    EXPECT_EQ(r.output.rfind(kAnnouncement), 0u) << "the calculator never restarted";
    EXPECT_TRUE(r.guestErrors.empty()) << r.guestErrors.front();
}

} // namespace
