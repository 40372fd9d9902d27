// The real image's static stack bound (mulcon.stack, written by the build's stack check) against
// the RAM that static data leaves to the stack, and against the stack the image uses in the
// simulator: dialogues of hard numbers, random lines, and line-rate input with overruns, with the
// SysTick interrupt preempting throughout.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "../common/hostile_lines.h"
#include "elf_image.h"
#include "run.h"

#ifndef MULCON_IMAGE_PATH
#error "MULCON_IMAGE_PATH must name the firmware image"
#endif
#ifndef MULCON_STACK_REPORT
#error "MULCON_STACK_REPORT must name the build's stack report"
#endif

namespace {

using mulcon::sim::ElfImage;
using mulcon::sim::RunOptions;
using mulcon::sim::RunResult;

// The report's first line: "bound N".
uint32_t staticBound()
{
    std::ifstream report(MULCON_STACK_REPORT);
    std::string key;
    uint32_t bound = 0;
    report >> key >> bound;
    EXPECT_EQ(key, "bound") << MULCON_STACK_REPORT;
    return bound;
}

uint32_t symbol(const ElfImage& image, const char* name)
{
    const auto value = image.layoutSymbol(name);
    EXPECT_TRUE(value.has_value()) << name;
    return value.value_or(0);
}

// Bytes of stack a run used: from the top down to the lowest address written.
uint32_t stackUsed(const std::string& input, mulcon::model::InputTiming timing)
{
    RunOptions options;
    options.inputTiming = timing;
    options.maxCycles = 4'000'000'000;
    const RunResult r = mulcon::sim::run(MULCON_IMAGE_PATH, input, options);
    EXPECT_TRUE(r.guestErrors.empty()) << r.guestErrors.front();
    EXPECT_NE(r.output.find("Please enter a:"), std::string::npos) << r.reason;
    const uint32_t top = symbol(ElfImage::load(MULCON_IMAGE_PATH), "__StackTop");
    return top - r.stats.stackLowWater.value_or(top);
}

// Lines that reach the conversion's deepest work: long significands, extreme and halfway values.
std::string hardNumbers()
{
    static const char* const kLines[] = {
        "1.7976931348623157e308",   "4.9406564584124654e-324", "2.4703282292062327e-324",  "12345678901234567890",
        "0.1000000000000000055511", "9007199254740993",        "-2.2250738585072011e-308", "1e400",
        "7.0064923216240854e-46",   "3.4028235677973366e38",   "1.00000005960464477539",   "nan",
    };
    std::string input;
    for (const char* line : kLines) {
        input += std::string(line) + "\n";
    }
    return input;
}

TEST(StackBound, FitsTheRamStaticDataLeaves)
{
    const ElfImage image = ElfImage::load(MULCON_IMAGE_PATH);
    // Below the stack lie the RAM vector table, .data, .bss and the heap, which ends at __HeapLimit.
    const uint32_t free = symbol(image, "__StackTop") - symbol(image, "__HeapLimit");
    const uint32_t bound = staticBound();
    EXPECT_GT(bound, 0u);
    EXPECT_LE(bound, free) << "the stack can grow into static data";
}

TEST(StackBound, HoldsForTheStackTheImageUses)
{
    const uint32_t bound = staticBound();
    using mulcon::model::InputTiming;
    const struct {
        const char* name;
        std::string input;
        InputTiming timing;
    } runs[] = {
        {"hard numbers", hardNumbers(), InputTiming::OnDemand},
        {"random lines", hostileLines(400), InputTiming::OnDemand},
        {"line rate with overruns", hardNumbers() + hostileLines(60), InputTiming::LineRate},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        const uint32_t used = stackUsed(run.input, run.timing);
        EXPECT_GT(used, 100u) << "the run never got into the dialogue";
        EXPECT_LE(used, bound);
    }
}

} // namespace
