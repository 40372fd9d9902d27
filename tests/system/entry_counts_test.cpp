// The exceptions the real calculator image enters, counted by the run loop into the core's branch
// table as a fuzzer's coverage, against an observer that counts them as it is told.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "exception_state.h"
#include "machine.h"
#include "script_port.h"

namespace {

using mulcon::sim::BranchCounts;
using mulcon::sim::CoreObserver;
using mulcon::sim::ElfImage;
using mulcon::sim::Machine;
using mulcon::sim::ScriptPort;
using mulcon::sim::StopKind;

// A table of counts and the order its slots were first counted in.
struct Table {
    std::vector<uint8_t> counters = std::vector<uint8_t>(1u << 12);
    std::vector<uint32_t> firsts;
    BranchCounts counts{counters.data(), static_cast<uint32_t>(counters.size() - 1), &first, this};

    static void first(void* context, uint32_t slot) { static_cast<Table*>(context)->firsts.push_back(slot); }
};

// Counts each exception entered as it is told.
class EntryObserver final : public CoreObserver {
  public:
    explicit EntryObserver(const BranchCounts& counts) : counts_(counts) {}
    bool wantsInstructions() const override { return false; }
    bool wantsBranches() const override { return false; }
    bool wantsBusAccesses() const override { return false; }
    void exceptionEntered(uint32_t number, uint32_t returnAddress) override
    {
        (void)returnAddress;
        counts_.count(Machine::kEntryEdgeFrom, number);
    }

  private:
    const BranchCounts& counts_;
};

struct Outcome {
    std::string output;
    uint64_t exceptions = 0;
};

Outcome runCounting(Table& table, bool byObserver)
{
    Machine machine(ElfImage::load(MULCON_IMAGE_PATH));
    ScriptPort port("2\n4\n7.5\n-2\n");
    EntryObserver observer(table.counts);
    machine.setSerialPort(&port);
    machine.setBranchCounts(&table.counts);
    if (byObserver) {
        machine.setObserver(&observer);
    } else {
        machine.setEntryCounts(&table.counts);
    }
    EXPECT_EQ(machine.run().kind, StopKind::EndOfInput);
    machine.setSerialPort(nullptr);
    return Outcome{port.output(), machine.stats().exceptions};
}

TEST(EntryCounts, TheRunLoopCountsTheEntriesAnObserverIsToldInTheSameOrder)
{
    Table told;
    Table counted;
    const Outcome byObserver = runCounting(told, true);
    const Outcome byLoop = runCounting(counted, false);
    EXPECT_EQ(byLoop.output, byObserver.output);
    EXPECT_EQ(counted.counters, told.counters);
    EXPECT_EQ(counted.firsts, told.firsts) << "the entries' edges in order with the branches'";
    // Every exception of the dialogue is a tick, fewer than a counter saturates at.
    ASSERT_GT(byLoop.exceptions, 10u);
    ASSERT_LT(byLoop.exceptions, 255u);
    const uint32_t tick = BranchCounts::hash(Machine::kEntryEdgeFrom, mulcon::model::exception::kSysTick);
    EXPECT_EQ(counted.counters[tick & counted.counts.mask], byLoop.exceptions);
}

TEST(EntryCounts, NoTableCountsNothing)
{
    Table table;
    Machine machine(ElfImage::load(MULCON_IMAGE_PATH));
    ScriptPort port("2\n4\n");
    machine.setSerialPort(&port);
    machine.setEntryCounts(&table.counts);
    machine.setEntryCounts(nullptr);
    EXPECT_EQ(machine.run().kind, StopKind::EndOfInput);
    EXPECT_GT(machine.stats().exceptions, 0u);
    EXPECT_TRUE(table.firsts.empty());
}

} // namespace
