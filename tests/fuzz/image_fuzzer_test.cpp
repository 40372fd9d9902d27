// The image fuzz harness: each oracle gives its verdict on a small image that misbehaves on
// command, the calculator's real dialogues pass within their cycle budget (the longest lines the
// console can get included), and a run does not depend on the runs before it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "image_fuzzer.h"

namespace {

using mulcon::fuzz::ImageFuzzer;

std::vector<uint8_t> bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

struct Verdict {
    const char* name;
    std::string input; // the mode byte first
    const char* start; // of the verdict; empty: the run passes
};

class Oracle : public testing::TestWithParam<Verdict> {};

TEST_P(Oracle, GivesItsVerdict)
{
    static ImageFuzzer fuzzer(MULCON_FUZZ_ORACLE_IMAGE, {});
    const std::string verdict = fuzzer.run(bytes(GetParam().input));
    EXPECT_EQ(verdict.substr(0, std::string(GetParam().start).size()), GetParam().start) << verdict;
    if (std::string(GetParam().start).empty()) {
        EXPECT_EQ(verdict, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, Oracle,
    testing::Values(Verdict{"Nothing", std::string("\0p", 2), ""}, Verdict{"NothingAtLineRate", "\x01pp", ""},
                    Verdict{"EmptyInput", "", ""}, Verdict{"ModeByteAlone", std::string("\0", 1), ""},
                    Verdict{"BusFault", std::string("\0pf", 3), "fault: "},
                    Verdict{"Hang", std::string("\0h", 2), "hang: the firmware did not wait for input again within"},
                    Verdict{"VectorTableWritten", std::string("\0v", 2), "RAM at 0x1FFFFE0C in the RAM vector table"},
                    Verdict{"StackBehindBss", std::string("\0s", 2), "RAM at 0x"},
                    Verdict{"GuestError", std::string("\0e", 2), "guest error: "},
                    Verdict{"OutputOffTheDialogue", std::string("\0x", 2), "dialogue at output offset"},
                    Verdict{"MainReturns", std::string("\0q", 2), "halt: "}),
    [](const testing::TestParamInfo<Verdict>& info) { return std::string(info.param.name); });

TEST(Oracle, NamesTheRegionTheStackReached)
{
    ImageFuzzer fuzzer(MULCON_FUZZ_ORACLE_IMAGE, {});
    EXPECT_NE(fuzzer.run(bytes(std::string("\0s", 2))).find("the heap or the stack reservation behind .bss"),
              std::string::npos);
}

// The run after a finding passes: nothing of a finding (the fault, the written RAM, the guest
// error's entry in the device's log) outlives the restore.
TEST(Oracle, FindingDoesNotCarryOverToTheNextRun)
{
    ImageFuzzer fuzzer(MULCON_FUZZ_ORACLE_IMAGE, {});
    for (const char command : std::string("fvsexq")) {
        EXPECT_NE(fuzzer.run(bytes(std::string("\0", 1) + command)), "") << command;
        EXPECT_EQ(fuzzer.run(bytes(std::string("\0p", 2))), "") << "after " << command;
    }
}

TEST(Oracle, TakesOnlyCountersItCanIndex)
{
    for (const size_t size : {1000u, 1u << 17}) {
        std::vector<uint8_t> counters(size);
        EXPECT_THROW(ImageFuzzer(MULCON_FUZZ_ORACLE_IMAGE, counters), std::invalid_argument) << size;
    }
}

class Calculator : public testing::Test {
  protected:
    static void SetUpTestSuite() { fuzzer_ = new ImageFuzzer(MULCON_IMAGE_PATH, counters_); }
    static void TearDownTestSuite() { delete fuzzer_; }
    static inline std::vector<uint8_t> counters_ = std::vector<uint8_t>(1u << 16);
    static inline ImageFuzzer* fuzzer_ = nullptr;
};

TEST_F(Calculator, SeedsPass)
{
    for (const auto& entry : std::filesystem::directory_iterator(MULCON_IMAGE_CORPUS_DIR)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> seed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(fuzzer_->run(seed), "") << entry.path();
    }
    EXPECT_GT(fuzzer_->edges(), 300u);
}

// The most output per input byte: the shortest lines, and the widest values; on demand and at the
// line rate.
TEST_F(Calculator, LongestLinesStayWithinTheBudget)
{
    std::string shortest, widest;
    for (int i = 0; i < 40; ++i) {
        shortest += "1\n";
        widest += i % 2 == 0 ? "9e9\n" : "-9e9\r";
    }
    for (const char mode : {'\0', '\x01'}) {
        for (const std::string& lines : {shortest, widest, std::string("\n\n\n\n\n\n")}) {
            EXPECT_EQ(fuzzer_->run(bytes(mode + lines)), "") << lines;
        }
    }
    EXPECT_LT(fuzzer_->figures().maxBudgetShare, 0.9);
}

TEST_F(Calculator, RunDoesNotDependOnTheRunsBefore)
{
    const std::vector<uint8_t> input = bytes(std::string("\0"
                                                         "2\n4\n",
                                                         5));
    const auto cyclesOf = [&] {
        const uint64_t before = fuzzer_->figures().cycles;
        EXPECT_EQ(fuzzer_->run(input), "");
        return fuzzer_->figures().cycles - before;
    };
    const uint64_t first = cyclesOf();
    EXPECT_EQ(fuzzer_->run(bytes(std::string("\x01"
                                             "123456789012345678901234\n1e30\n",
                                             31))),
              "");
    EXPECT_EQ(cyclesOf(), first);
}

} // namespace
