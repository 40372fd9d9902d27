// The image fuzz harness: each oracle gives its verdict on a small image that misbehaves on
// command, the calculator's real dialogues pass within their cycle budget (the longest lines the
// console can get included), a run does not depend on the runs before it, and a run that goes on
// from a cached line prefix is the whole run (verdict, output, cycles, edge counts), which is the
// run from reset with the input queued.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "image_fuzzer.h"
#include "machine.h"
#include "script_port.h"

namespace {

namespace sim = mulcon::sim;
using mulcon::fuzz::ImageFuzzer;

std::vector<uint8_t> bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<std::string> seedTexts()
{
    std::vector<std::string> all;
    for (const auto& entry : std::filesystem::directory_iterator(MULCON_IMAGE_CORPUS_DIR)) {
        std::ifstream in(entry.path(), std::ios::binary);
        all.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
}

// What a verdict and the fuzzer's feedback depend on.
struct Outcome {
    std::string verdict;
    std::string output;
    uint64_t cycles;
    std::vector<uint8_t> counters;
    bool operator==(const Outcome&) const = default;
};

Outcome runOf(ImageFuzzer& fuzzer, const std::vector<uint8_t>& counters, const std::string& input)
{
    std::string verdict = fuzzer.run(bytes(input));
    return Outcome{std::move(verdict), fuzzer.output(), fuzzer.lastCycles(), counters};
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
// error's entry in the device's log) outlives the restore; a guest error found before is found again.
TEST(Oracle, FindingDoesNotCarryOverToTheNextRun)
{
    ImageFuzzer fuzzer(MULCON_FUZZ_ORACLE_IMAGE, {});
    for (const char command : std::string("fvsexqe")) {
        EXPECT_NE(fuzzer.run(bytes(std::string("\0", 1) + command)), "") << command;
        EXPECT_EQ(fuzzer.run(bytes(std::string("\0p", 2))), "") << "after " << command;
    }
}

// A finding after a cached prefix is found as in the whole run; a prefix that logged a guest error
// is not taken up (the device's log is no machine state), so its verdict stays.
TEST(Oracle, FindingAfterACachedPrefixIsTheWholeRunsFinding)
{
    ImageFuzzer whole(MULCON_FUZZ_ORACLE_IMAGE, {}, 0);
    ImageFuzzer cached(MULCON_FUZZ_ORACLE_IMAGE, {});
    // Runs that leave "p\n" and "p\np\n" cached for the runs after them.
    for (const char* lines : {"p\n", "p\np\n", "p\np\np\n"}) {
        EXPECT_EQ(cached.run(bytes(std::string("\0", 1) + lines)), "");
    }
    EXPECT_EQ(cached.run(bytes(std::string("\0e\np\n", 5))).substr(0, 13), "guest error: ");
    for (const std::string& input :
         {std::string("\0p\np\nf", 6), std::string("\0p\np\nv", 6), std::string("\0p\ns", 4),
          std::string("\0p\np\nh", 6), std::string("\0p\np\nq", 6), std::string("\0e\np\np", 6)}) {
        const uint64_t hits = cached.figures().hits;
        const std::string verdict = cached.run(bytes(input));
        EXPECT_NE(verdict, "") << input.substr(1);
        EXPECT_EQ(verdict, whole.run(bytes(input))) << input.substr(1);
        EXPECT_EQ(cached.figures().hits, hits + (input[1] == 'p')) << input.substr(1);
    }
}

// An input found after a cached prefix, saved, replays from reset in mulcon-sim with its budget to
// the same end: a fault, a time limit (the hang), a halt.
TEST(Oracle, FindingReplaysInTheSimulator)
{
    ImageFuzzer fuzzer(MULCON_FUZZ_ORACLE_IMAGE, {});
    for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(fuzzer.run(bytes(std::string("\0p\np\np\n", 7))), "");
    }
    const std::string file = testing::TempDir() + "image_fuzzer_replay";
    for (const auto& [command, status] : {std::pair{'f', 3}, std::pair{'h', 4}, std::pair{'q', 2}}) {
        const std::string input = std::string("\0p\np\n", 5) + command;
        const uint64_t hits = fuzzer.figures().hits;
        EXPECT_NE(fuzzer.run(bytes(input)), "") << command;
        EXPECT_EQ(fuzzer.figures().hits, hits + 1) << command;
        std::ofstream(file, std::ios::binary) << input;
        const std::string replay = std::string(MULCON_SIM_PATH) + " --input " + file + " --max-cycles " +
                                   std::to_string(fuzzer.bootCycles() + ImageFuzzer::budget(input.size())) + " " +
                                   MULCON_FUZZ_ORACLE_IMAGE + " >/dev/null 2>&1";
        const int result = std::system(replay.c_str());
        ASSERT_TRUE(WIFEXITED(result)) << replay;
        EXPECT_EQ(WEXITSTATUS(result), status) << replay;
    }
}

TEST(Oracle, TakesOnlyCountersItCanIndex)
{
    for (const size_t size : {(1u << 16) + 1, 1u << 17}) {
        std::vector<uint8_t> counters(size);
        EXPECT_THROW(ImageFuzzer(MULCON_FUZZ_ORACLE_IMAGE, counters), std::invalid_argument) << size;
    }
}

class Calculator : public testing::Test {
  protected:
    static void SetUpTestSuite() { fuzzer_ = new ImageFuzzer(MULCON_IMAGE_PATH, counters_); }
    static void TearDownTestSuite() { delete fuzzer_; }
    static inline std::vector<uint8_t> counters_ = std::vector<uint8_t>(ImageFuzzer::kEdgeCounters);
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
        EXPECT_EQ(fuzzer_->run(input), "");
        return fuzzer_->lastCycles();
    };
    const uint64_t first = cyclesOf();
    EXPECT_EQ(fuzzer_->run(bytes(std::string("\x01"
                                             "123456789012345678901234\n1e30\n",
                                             31))),
              "");
    EXPECT_EQ(cyclesOf(), first);
}

// Each edge a run meets keeps the counter it got the first time, its own: over all runs the
// counters used are the first edges() ones, a run again gives the counts it gave (nothing of the
// runs between is left), and too few counters take the edges beyond them in the last one.
TEST(EdgeCounters, EachEdgeHasACounterOfItsOwnForGood)
{
    std::vector<std::string> inputs = seedTexts();
    inputs.push_back(std::string("\0", 1) + "1e30\n-0.5\n\b\b7\r");
    std::vector<uint8_t> counters(ImageFuzzer::kEdgeCounters), few(8);
    ImageFuzzer fuzzer(MULCON_IMAGE_PATH, counters);
    ImageFuzzer cramped(MULCON_IMAGE_PATH, few, 0);
    std::vector<bool> used(counters.size());
    std::vector<std::vector<uint8_t>> first;
    for (const std::string& input : inputs) {
        EXPECT_EQ(fuzzer.run(bytes(input)), "") << input.substr(1);
        first.push_back(counters);
        for (size_t i = 0; i < counters.size(); ++i) {
            used[i] = used[i] || counters[i] != 0;
        }
        EXPECT_EQ(cramped.run(bytes(input)), "") << input.substr(1);
        EXPECT_EQ(cramped.edges(), fuzzer.edges()) << input.substr(1);
        EXPECT_EQ(few.back(), *std::max_element(counters.begin() + 7, counters.end())) << input.substr(1);
        EXPECT_TRUE(std::equal(few.begin(), few.end() - 1, counters.begin())) << input.substr(1);
    }
    ASSERT_GT(fuzzer.edges(), 300u);
    EXPECT_EQ(std::count(used.begin(), used.end(), true), fuzzer.edges());
    EXPECT_EQ(std::find(used.begin(), used.end(), false) - used.begin(), fuzzer.edges());
    for (size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(runOf(fuzzer, counters, inputs[i]).counters, first[i]) << inputs[i].substr(1);
    }
}

// The seeds, and inputs made from them that share their line prefixes (a line more, the last line
// another, a line begun, a line edited), all on demand: run whole, and through the cache in orders
// that find other prefixes cached, they give the same verdict, output, cycles and edge counts; and
// those are the cycles and output of a machine booted from reset with the whole input queued.
TEST(PrefixCache, RunFromACachedPrefixIsTheWholeRun)
{
    std::vector<std::string> inputs;
    for (std::string seed : seedTexts()) {
        seed[0] = '\0';
        const size_t lastLine = seed.find_last_of("\r\n", seed.size() - 2);
        const std::string head = seed.substr(0, lastLine == std::string::npos ? 1 : lastLine + 1);
        for (const std::string& input : {seed, seed + "7\n", head + "0\n-2.5e3\n", seed + "12", head + "1e30\n1e",
                                         seed + "9\b\b8\r", head + "nan\n\n", head}) {
            inputs.push_back(input);
        }
    }
    std::vector<uint8_t> wholeCounters(ImageFuzzer::kEdgeCounters), cachedCounters(ImageFuzzer::kEdgeCounters);
    ImageFuzzer whole(MULCON_IMAGE_PATH, wholeCounters, 0);
    ImageFuzzer cached(MULCON_IMAGE_PATH, cachedCounters);
    std::vector<Outcome> expected;
    for (const std::string& input : inputs) {
        expected.push_back(runOf(whole, wholeCounters, input));
        EXPECT_EQ(expected.back().verdict, "") << input.substr(1);

        sim::Machine reset(sim::ElfImage::load(MULCON_IMAGE_PATH));
        sim::ScriptPort port(input.substr(1));
        reset.setSerialPort(&port);
        reset.setCycleLimit(whole.bootCycles() + ImageFuzzer::budget(input.size()));
        EXPECT_EQ(reset.run().kind, sim::StopKind::EndOfInput) << input.substr(1);
        EXPECT_EQ(reset.cycles() - whole.bootCycles(), expected.back().cycles) << input.substr(1);
        EXPECT_EQ(port.output(), expected.back().output) << input.substr(1);
    }
    std::vector<size_t> order(inputs.size());
    std::iota(order.begin(), order.end(), 0);
    for (const int pass : {0, 1, 2}) {
        if (pass == 1) {
            std::reverse(order.begin(), order.end());
        } else if (pass == 2) {
            std::shuffle(order.begin(), order.end(), std::mt19937(7));
        }
        for (const size_t i : order) {
            EXPECT_TRUE(runOf(cached, cachedCounters, inputs[i]) == expected[i])
                << "pass " << pass << ": " << inputs[i].substr(1);
        }
    }
    EXPECT_GT(cached.figures().hits, inputs.size() * 2);
    EXPECT_LE(cached.figures().cachedBytes, ImageFuzzer::kDefaultCacheBytes);
}

// libFuzzer mutates the input it ran last: a run goes on from the line prefix it shares with the
// run before, which the cache then keeps for the runs after; each is the whole run.
TEST(PrefixCache, RunGoesOnFromTheLinesOfTheRunBefore)
{
    std::vector<uint8_t> wholeCounters(ImageFuzzer::kEdgeCounters), counters(ImageFuzzer::kEdgeCounters);
    ImageFuzzer whole(MULCON_IMAGE_PATH, wholeCounters, 0);
    ImageFuzzer cached(MULCON_IMAGE_PATH, counters);
    // "3\n", met first two runs before, is cached when met again, to be taken up after.
    for (const auto& [lines, hit] :
         {std::pair{"2\n4\n", false}, std::pair{"2\n5\n", true}, std::pair{"3\n", false}, std::pair{"2\n6\n", true},
          std::pair{"2\n6\n7\n", true}, std::pair{"3\n1e3\n", false}, std::pair{"3\n2\n", true}}) {
        const std::string input = std::string("\0", 1) + lines;
        const uint64_t hits = cached.figures().hits;
        EXPECT_TRUE(runOf(cached, counters, input) == runOf(whole, wholeCounters, input)) << lines;
        EXPECT_EQ(cached.figures().hits, hits + hit) << lines;
    }
    // More lines than the harness keeps of one run, and the run after it.
    std::string many(1, '\0');
    for (int i = 0; i < 100; ++i) {
        many += i % 2 == 0 ? "8\n" : "9\r";
    }
    for (const std::string& input : {many, many + "5\n"}) {
        EXPECT_TRUE(runOf(cached, counters, input) == runOf(whole, wholeCounters, input));
    }
    EXPECT_GT(cached.figures().reusedBytes, 100u);
}

// The line prefixes a run skipped, going on from a longer one, stay for the runs after it while
// they are prefixes of their input: the third run goes on from "1\n", which only the first met;
// the last finds "6\n" gone with the run before it.
TEST(PrefixCache, RunGoesOnFromTheLinesAChainOfRunsKept)
{
    std::vector<uint8_t> wholeCounters(ImageFuzzer::kEdgeCounters), counters(ImageFuzzer::kEdgeCounters);
    ImageFuzzer whole(MULCON_IMAGE_PATH, wholeCounters, 0);
    ImageFuzzer cached(MULCON_IMAGE_PATH, counters);
    for (const auto& [lines, reused] :
         {std::pair{"1\n2\n3\n", 0u}, std::pair{"1\n2\n4\n", 4u}, std::pair{"1\n5\n", 2u}, std::pair{"6\n7\n8\n", 0u},
          std::pair{"6\n7\n9\n", 4u}, std::pair{"0\n", 0u}, std::pair{"6\n1\n", 0u}}) {
        const std::string input = std::string("\0", 1) + lines;
        const uint64_t before = cached.figures().reusedBytes;
        EXPECT_TRUE(runOf(cached, counters, input) == runOf(whole, wholeCounters, input)) << lines;
        EXPECT_EQ(cached.figures().reusedBytes - before, reused) << lines;
    }
}

// The input of the run before again is answered from that run, with the counters told again after
// libFuzzer cleared them, also when only the mode byte's unused bits differ; not after a finding,
// nor once another input ran, nor for the other delivery.
TEST(PrefixCache, RunBeforeAgainIsThatRun)
{
    std::vector<uint8_t> counters(ImageFuzzer::kEdgeCounters);
    ImageFuzzer fuzzer(MULCON_IMAGE_PATH, counters);
    const std::string input = std::string("\0", 1) + "2\n-1.5\n";
    const Outcome first = runOf(fuzzer, counters, input);
    std::fill(counters.begin(), counters.end(), 0);
    EXPECT_TRUE(runOf(fuzzer, counters, input) == first);
    EXPECT_EQ(fuzzer.figures().repeats, 1u);
    EXPECT_EQ(fuzzer.run(bytes(std::string("\0", 1) + "3\n")), "");
    EXPECT_TRUE(runOf(fuzzer, counters, input) == first);
    EXPECT_EQ(fuzzer.figures().repeats, 1u);
    std::fill(counters.begin(), counters.end(), 0);
    EXPECT_TRUE(runOf(fuzzer, counters, "\xFE" + input.substr(1)) == first);
    EXPECT_EQ(fuzzer.figures().repeats, 2u);
    EXPECT_EQ(fuzzer.run(bytes("\x03" + input.substr(1))), "");
    EXPECT_EQ(fuzzer.figures().repeats, 2u);

    ImageFuzzer oracle(MULCON_FUZZ_ORACLE_IMAGE, {});
    for (int again = 0; again < 2; ++again) {
        EXPECT_NE(oracle.run(bytes(std::string("\0f", 2))), "");
    }
    EXPECT_EQ(oracle.figures().repeats, 0u);
}

// A bound that holds a few prefixes only: the oldest go, and what is left still runs exactly.
TEST(PrefixCache, StaysWithinItsBound)
{
    std::vector<uint8_t> wholeCounters(ImageFuzzer::kEdgeCounters), counters(ImageFuzzer::kEdgeCounters);
    ImageFuzzer whole(MULCON_IMAGE_PATH, wholeCounters, 0);
    ImageFuzzer small(MULCON_IMAGE_PATH, counters, 40'000);
    for (const char* line : {"1\n", "2\n", "3\n", "4\n", "5\n", "6\n", "7\n", "8\n"}) {
        const std::string input = std::string("\0", 1) + line + "2\n" + line + "3\n";
        const Outcome expected = runOf(whole, wholeCounters, input);
        EXPECT_TRUE(runOf(small, counters, input) == expected) << input;
        for (const char* more : {"4\n", "5\n"}) {
            EXPECT_TRUE(runOf(small, counters, input + more) == runOf(whole, wholeCounters, input + more)) << input;
        }
        EXPECT_LE(small.figures().cachedBytes, 40'000u);
        EXPECT_GE(small.figures().cacheEntries, 1u);
    }
    EXPECT_GE(small.figures().hits, 8u);
}

} // namespace
