// The call graph from made-up event streams: exclusive costs per line, inclusive costs of calls,
// exceptions as calls from the interrupted code, tail calls, waiting, and returns that end nothing.
#include <gtest/gtest.h>

#include "call_graph.h"
#include "synthetic_map.h"

namespace mulcon::observe {
namespace {

using testing::kFoo;
using testing::kHandler;
using testing::kMain;

class CallGraphTest : public ::testing::Test {
  protected:
    Cost exclusive(FunctionId function, uint32_t file, uint32_t line) const
    {
        const std::map<Position, Cost> costs = graph.exclusive();
        const auto it = costs.find(Position{function, file, line});
        return it == costs.end() ? Cost{} : it->second;
    }
    ArcCost arc(FunctionId caller, uint32_t line, FunctionId callee) const
    {
        const auto it = graph.arcs().find(Arc{Position{caller, 0, line}, callee});
        return it == graph.arcs().end() ? ArcCost{} : it->second;
    }
    Cost sumOfExclusive() const
    {
        Cost sum;
        for (const auto& [position, cost] : graph.exclusive()) {
            sum += cost;
        }
        return sum;
    }
    // main's prologue, then BL foo at 0x104; foo's two lines and its return to 0x108.
    void callFoo()
    {
        graph.instruction(0x100, 1);
        graph.instruction(0x104, 3);
        graph.call(0x104, 0x140, 0x108);
        graph.instruction(0x140, 1);
        graph.instruction(0x144, 1);
        graph.instruction(0x146, 3);
        graph.returned(0x108);
        graph.instruction(0x108, 1);
    }

    SourceMap map = testing::syntheticMap();
    CallGraph graph{map};
};

TEST_F(CallGraphTest, ACallCostsItsCalleesLinesInclusively)
{
    callFoo();
    graph.finish();
    EXPECT_EQ(exclusive(kMain, 0, 11), (Cost{3, 1}));
    EXPECT_EQ(exclusive(kFoo, 1, 20), (Cost{1, 1}));
    EXPECT_EQ(exclusive(kFoo, 1, 21), (Cost{4, 2}));
    EXPECT_EQ(arc(kMain, 11, kFoo).count, 1u);
    EXPECT_EQ(arc(kMain, 11, kFoo).inclusive, (Cost{5, 3}));
    EXPECT_EQ(graph.total(), (Cost{10, 6}));
    EXPECT_EQ(sumOfExclusive(), graph.total());
}

TEST_F(CallGraphTest, AnExceptionIsACallFromTheInterruptedLineWithItsEntryAndReturnCycles)
{
    graph.instruction(0x100, 1);
    graph.call(0x104, 0x140, 0x108);
    graph.instruction(0x140, 1);
    graph.exceptionEntered(0x144, 15); // interrupts foo before line 21
    graph.instruction(0x180, 1);
    graph.returned(0x108); // a return inside the handler ends neither it nor foo
    graph.instruction(0x184, 2);
    graph.exceptionReturned(12);
    graph.instruction(0x144, 1);
    graph.returned(0x108);
    graph.finish();

    const ArcCost handler = graph.arcs().at(Arc{Position{kFoo, 1, 21}, kHandler});
    EXPECT_EQ(handler.count, 1u);
    EXPECT_EQ(handler.inclusive, (Cost{15 + 1 + 2 + 12, 2}));
    EXPECT_EQ(exclusive(kHandler, 0, 50), (Cost{16, 1}));
    EXPECT_EQ(exclusive(kHandler, 0, 51), (Cost{14, 1}));
    EXPECT_EQ(arc(kMain, 11, kFoo).inclusive, (Cost{1 + 30 + 1, 4}));
    EXPECT_EQ(sumOfExclusive(), graph.total());
}

TEST_F(CallGraphTest, WaitingIsItsOwnFunctionCalledFromTheLineThatWaits)
{
    graph.instruction(0x110, 1);
    graph.waited(1000);
    graph.waited(0);
    graph.instruction(0x110, 1);
    graph.waited(500);
    graph.finish();
    const ArcCost waiting = graph.arcs().at(Arc{Position{kMain, 0, 13}, graph.waitingFunction()});
    EXPECT_EQ(waiting.count, 2u);
    EXPECT_EQ(waiting.inclusive, (Cost{1500, 0}));
    EXPECT_EQ(exclusive(graph.waitingFunction(), kNoFile, 0), (Cost{1500, 0}));
    EXPECT_EQ(exclusive(kMain, 0, 13), (Cost{2, 2}));
    EXPECT_EQ(graph.functionName(graph.waitingFunction()), "(waiting)");
    EXPECT_EQ(sumOfExclusive(), graph.total());
}

TEST_F(CallGraphTest, ATailCallReturnsForItsCallerToo)
{
    graph.instruction(0x104, 1);
    graph.call(0x104, 0x140, 0x108);
    graph.instruction(0x14E, 1);
    graph.branch(0x14E, 0x144); // inside foo: no call
    graph.branch(0x14E, 0x182); // into the middle of another function: no call
    graph.branch(0x14E, 0x180); // to handler's start: a tail call
    graph.instruction(0x180, 2);
    graph.returned(0x108); // handler returns straight to main
    graph.instruction(0x108, 1);
    graph.call(0x108, 0x140, 0x10C); // main calls foo again: a new frame below nothing
    graph.instruction(0x140, 1);
    graph.returned(0x10C);
    graph.finish();

    EXPECT_EQ(arc(kMain, 11, kFoo).inclusive, (Cost{3, 2}));
    EXPECT_EQ(graph.arcs().at(Arc{Position{kFoo, 1, 21}, kHandler}).inclusive, (Cost{2, 1}));
    EXPECT_EQ(arc(kMain, 12, kFoo).count, 1u);
    EXPECT_EQ(arc(kMain, 12, kFoo).inclusive, (Cost{1, 1}));
    EXPECT_EQ(graph.arcs().size(), 3u);
}

TEST_F(CallGraphTest, ABranchBackIntoTheCallersFunctionEndsTheCall)
{
    // As the compiler runtime's switch helpers do: called with BL, they branch into the case.
    graph.call(0x104, 0x140, 0x108);
    graph.instruction(0x140, 1);
    graph.branch(0x144, 0x10C);
    graph.instruction(0x10C, 1);
    graph.instruction(0x110, 5);
    graph.finish();
    EXPECT_EQ(arc(kMain, 11, kFoo).inclusive, (Cost{1, 1}));
}

TEST(CallGraph, InlinedCodeIsACallFromTheLineItWasInlinedAt)
{
    // g (b.c:30) inlined into main at a.c:11 over [0x104, 0x10C); its code calls foo at 0x106. h
    // inlined at a.c:12 over [0x110, 0x114), its first instruction at 0x112.
    const SourceMap map(
        {"/src/a.c", "/src/b.c"},
        {{0x100, 0, 10}, {0x104, 1, 31}, {0x10C, 0, 12}, {0x120, 0, 0, true}, {0x140, 1, 20}, {0x160, 0, 0, true}},
        {{"main", 0x100, 0x20}, {"foo.constprop.0", 0x140, 0x20}},
        {{"g", 1, 30, kNoScope, 0, 11, 0x104, {{0x104, 0x10C}}},
         {"h", 1, 40, kNoScope, 0, 12, 0x112, {{0x110, 0x114}}}});
    constexpr FunctionId kG = 2;
    constexpr FunctionId kH = 3;
    ASSERT_EQ(map.functions()[kG].name, "g");
    CallGraph graph(map);
    graph.instruction(0x100, 1);
    graph.instruction(0x104, 2);
    graph.instruction(0x106, 3);
    graph.call(0x106, 0x140, 0x10A);
    graph.instruction(0x140, 4);
    graph.returned(0x10A);
    graph.instruction(0x10A, 1);
    graph.instruction(0x10C, 1); // back in main's own code
    graph.instruction(0x104, 1); // the loop around g once more
    graph.instruction(0x106, 1); // a loop inside g: no new call
    graph.instruction(0x104, 1);
    graph.instruction(0x10C, 1);
    graph.instruction(0x110, 2); // h's code the compiler moved before h's first instruction
    graph.instruction(0x10E, 1);
    graph.finish();

    const std::map<Position, Cost> costs = graph.exclusive();
    EXPECT_EQ(costs.at(Position{kG, 1, 31}), (Cost{2 + 3 + 1 + 3, 6}));
    EXPECT_EQ(costs.at(Position{kMain, 0, 12}), (Cost{3, 3}));
    const ArcCost inlined = graph.arcs().at(Arc{Position{kMain, 0, 11}, kG});
    EXPECT_EQ(inlined.count, 2u);
    EXPECT_EQ(inlined.inclusive, (Cost{2 + 3 + 4 + 1 + 3, 7}));
    // h ran, but from no first instruction: its cost, and no call.
    EXPECT_EQ(costs.at(Position{kH, 0, 12}), (Cost{2, 1}));
    EXPECT_EQ(graph.arcs().count(Arc{Position{kMain, 0, 12}, kH}), 0u);
    const ArcCost call = graph.arcs().at(Arc{Position{kG, 1, 31}, kFoo});
    EXPECT_EQ(call.count, 1u);
    EXPECT_EQ(call.inclusive, (Cost{4, 1}));
    EXPECT_EQ(graph.functionName(kFoo), "foo");
    EXPECT_EQ(graph.functionEntry(kG), (Position{kG, 1, 30}));
    Cost sum;
    for (const auto& [position, cost] : costs) {
        sum += cost;
    }
    EXPECT_EQ(sum, graph.total());
}

TEST(CallGraph, CodeInRamIsCostedToo)
{
    // Far above the flash: no table spans the gap between the two.
    const SourceMap map({"/src/a.c"},
                        {{0x100, 0, 10}, {0x110, 0, 0, true}, {0x1FFFFF00, 0, 20}, {0x1FFFFF10, 0, 0, true}},
                        {{"main", 0x100, 0x10}, {"ramfunc", 0x1FFFFF00, 0x10}});
    CallGraph graph(map);
    graph.instruction(0x100, 1);
    graph.instruction(0x1FFFFF04, 2);
    const std::map<Position, Cost> costs = graph.exclusive();
    EXPECT_EQ(costs.at(Position{1, 0, 20}), (Cost{2, 1}));
    EXPECT_EQ(costs.at(Position{0, 0, 10}), (Cost{1, 1}));
}

TEST_F(CallGraphTest, AReturnToNoCallSiteEndsNothingAndCodeWithoutSymbolIsNamed)
{
    graph.call(0x104, 0x140, 0x108);
    graph.instruction(0x140, 1);
    graph.returned(0x1234);      // no frame returns there
    graph.instruction(0x300, 4); // no symbol
    graph.returned(0x108);
    graph.finish();
    EXPECT_EQ(arc(kMain, 11, kFoo).inclusive, (Cost{5, 2}));
    EXPECT_EQ(exclusive(graph.unknownFunction(), kNoFile, 0), (Cost{4, 1}));
    EXPECT_EQ(graph.functionName(graph.unknownFunction()), "(no symbol)");
    EXPECT_EQ(graph.functionName(kFoo), "foo(int)");
}

} // namespace
} // namespace mulcon::observe
