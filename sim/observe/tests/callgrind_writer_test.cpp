// The callgrind file of a made-up run: names once then by id, cost lines per function and file,
// calls with their inclusive costs, and a summary that is the sum of the self costs.
#include <gtest/gtest.h>

#include <sstream>

#include "call_graph.h"
#include "callgrind_writer.h"
#include "synthetic_map.h"

namespace mulcon::observe {
namespace {

std::string profileOfARun()
{
    static const SourceMap map = testing::syntheticMap();
    CallGraph graph(map);
    graph.instruction(0x104, 3);
    graph.call(0x104, 0x140, 0x108);
    graph.instruction(0x140, 1);
    graph.exceptionEntered(0x144, 15);
    graph.instruction(0x184, 2);
    graph.exceptionReturned(12);
    graph.instruction(0x144, 4);
    graph.returned(0x108);
    graph.instruction(0x108, 1);
    graph.waited(700);
    graph.call(0x108, 0x140, 0x10C);
    graph.instruction(0x140, 1);
    graph.finish();
    std::ostringstream out;
    writeCallgrind(out, graph, "mulcon.elf");
    return out.str();
}

TEST(CallgrindWriter, WritesFunctionsLinesAndCalls)
{
    const std::string text = profileOfARun();
    EXPECT_EQ(text.rfind("# callgrind format\nversion: 1\ncreator: mulcon-sim\ncmd: mulcon.elf\npositions: line\n"
                         "events: Cycles Instructions\nsummary: 739 6\n",
                         0),
              0u)
        << text;
    // main: its own lines, then the calls from line 11 and 12 and the wait at line 12.
    EXPECT_NE(text.find("fl=(1) /src/a.c\nfn=(1) main\n11 3 1\n12 1 1\n"
                        "cfi=(2) /src/b.c\ncfn=(2) foo(int)\ncalls=1 20\n11 34 3\n"
                        "cfi=(2)\ncfn=(2)\ncalls=1 20\n12 1 1\n"
                        "cfi=(3) ???\ncfn=(3) (waiting)\ncalls=1 0\n12 700 0\n\n"),
              std::string::npos)
        << text;
    // foo: the handler's call from the interrupted line; handler: entry and return cycles.
    EXPECT_NE(text.find("fl=(2)\nfn=(2)\n20 2 2\n21 4 1\ncfi=(1)\ncfn=(4) handler\ncalls=1 50\n21 29 1\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("fl=(1)\nfn=(4)\n51 29 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("fl=(3)\nfn=(3)\n0 700 0\n"), std::string::npos) << text;
}

TEST(CallgrindWriter, TheSummaryIsTheSumOfTheSelfCosts)
{
    std::istringstream lines(profileOfARun());
    uint64_t summary = 0;
    uint64_t self = 0;
    bool afterCalls = false;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        if (line.rfind("summary: ", 0) == 0) {
            summary = std::stoull(line.substr(9));
        } else if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
            uint64_t position = 0;
            uint64_t cycles = 0;
            fields >> position >> cycles;
            self += afterCalls ? 0 : cycles; // the line after calls= is the call's inclusive cost
        }
        afterCalls = line.rfind("calls=", 0) == 0;
    }
    EXPECT_EQ(summary, 739u);
    EXPECT_EQ(self, summary);
}

} // namespace
} // namespace mulcon::observe
