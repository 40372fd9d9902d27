// Line coverage from a made-up instruction stream and its lcov records: lines by their most-run
// instruction, functions by calls, conditional branches both ways, also across an exception.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "lcov_writer.h"
#include "line_coverage.h"
#include "synthetic_map.h"

namespace mulcon::observe {
namespace {

// BEQ at 0x108 and BNE at 0x184, everything else a plain instruction.
uint16_t code(uint32_t address)
{
    static const std::map<uint32_t, uint16_t> branches{{0x108, 0xD001}, {0x184, 0xD1FC}};
    const auto it = branches.find(address);
    return it == branches.end() ? 0x4600 : it->second;
}

TEST(LineCoverage, CountsInstructionsAndWhichWayBranchesWent)
{
    LineCoverage coverage(0x100, 0x100, code);
    for (const uint32_t pc : {0x100u, 0x108u, 0x10Au, 0x108u, 0x10Cu, 0x108u}) {
        coverage.instruction(pc);
    }
    coverage.exceptionEntered(0x10A); // the last BEQ fell through, then an exception came
    coverage.instruction(0x180);
    coverage.instruction(0x400); // outside the code: not counted
    EXPECT_EQ(coverage.count(0x108), 3u);
    EXPECT_EQ(coverage.taken(0x108), 1u);
    EXPECT_TRUE(coverage.isConditionalBranch(0x108));
    EXPECT_FALSE(coverage.isConditionalBranch(0x100));
    EXPECT_EQ(coverage.count(0x400), 0u);
    EXPECT_EQ(coverage.count(0x0FE), 0u);
}

TEST(LcovWriter, WritesFunctionsBranchesAndLinesPerFile)
{
    const SourceMap map = testing::syntheticMap();
    LineCoverage coverage(0x100, 0x100, code);
    for (const uint32_t pc : {0x100u, 0x102u, 0x104u, 0x108u, 0x10Cu, 0x108u, 0x10Au, 0x104u, 0x108u, 0x10Au}) {
        coverage.instruction(pc);
    }
    coverage.instruction(0x140);
    std::ostringstream out;
    writeLcov(out, map, coverage);
    EXPECT_EQ(out.str(), "SF:/src/a.c\n"
                         "FN:10,main\nFN:50,handler\nFNDA:1,main\nFNDA:0,handler\nFNF:2\nFNH:1\n"
                         "BRDA:12,0,0,1\nBRDA:12,0,1,2\nBRF:2\nBRH:2\n"
                         "DA:10,1\nDA:11,2\nDA:12,3\nDA:13,0\nDA:50,0\nDA:51,0\nLF:6\nLH:3\nend_of_record\n"
                         "SF:/src/b.c\n"
                         "FN:20,_Z3fooi\nFNDA:1,_Z3fooi\nFNF:1\nFNH:1\nBRF:0\nBRH:0\n"
                         "DA:20,1\nDA:21,0\nLF:2\nLH:1\nend_of_record\n");
}

TEST(LcovWriter, NamesClonesAndInlinedCodeByTheirFunctionAndCountsTheirEntries)
{
    // f's clone at 0x100 and its piece at 0x110; g inlined twice into f's clone.
    const SourceMap map(
        {"/src/a.c"}, {{0x100, 0, 10}, {0x120, 0, 0, true}},
        {{"f.constprop.0", 0x100, 0x10, 0, 9}, {"f.part.0", 0x110, 0x10, 0, 9}},
        {{"g", 0, 5, kNoScope, 0, 10, 0x104, {{0x104, 0x106}}}, {"g", 0, 5, kNoScope, 0, 10, 0x108, {{0x108, 0x10A}}}});
    LineCoverage coverage(0x100, 0x100, code);
    for (const uint32_t pc : {0x100u, 0x104u, 0x108u, 0x110u, 0x104u}) {
        coverage.instruction(pc);
    }
    std::ostringstream out;
    writeLcov(out, map, coverage);
    EXPECT_NE(out.str().find("FN:9,f\nFN:5,g\nFNDA:1,f\nFNDA:3,g\nFNF:2\nFNH:2\n"), std::string::npos) << out.str();
}

} // namespace
} // namespace mulcon::observe
