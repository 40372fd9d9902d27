// The core's branch counts over a calculator pass: the same taken branches as a branch observer is
// told, each counted at its hash, saturating, and the first count of every counter told once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "machine.h"
#include "script_port.h"

namespace {

using mulcon::sim::BranchCounts;
using mulcon::sim::BranchKind;
using mulcon::sim::ElfImage;
using mulcon::sim::Machine;
using mulcon::sim::ScriptPort;
using mulcon::sim::StopKind;

constexpr uint32_t kSlots = 1u << 12; // small enough that some branches share a counter

// Counts the core's taken branches (not the run loop's exception returns) as the table should.
class BranchTally : public mulcon::sim::CoreObserver {
  public:
    bool wantsInstructions() const override { return false; }
    bool wantsBusAccesses() const override { return false; }
    void branchTaken(uint32_t from, uint32_t to, BranchKind kind) override
    {
        if (kind != BranchKind::ExceptionReturn) {
            uint8_t& counter = counts[BranchCounts::hash(from, to) % kSlots];
            counter = static_cast<uint8_t>(std::min(counter + 1, 0xFF));
            ++branches;
        }
    }
    std::vector<uint8_t> counts = std::vector<uint8_t>(kSlots);
    uint64_t branches = 0;
};

struct Firsts {
    static void note(void* context, uint32_t slot) { static_cast<Firsts*>(context)->slots.push_back(slot); }
    std::vector<uint32_t> slots;
};

void runPass(Machine& machine, const char* input)
{
    ScriptPort port(input);
    machine.setSerialPort(&port);
    ASSERT_EQ(machine.run().kind, StopKind::EndOfInput);
    machine.setSerialPort(nullptr);
}

// The table counts as the fuzz target has it: set on the machine, with no observer beside it (which
// would make the run loop keep every probe for its own sake), against a second machine's observer.
TEST(BranchCounts, CountTheBranchesAnObserverIsToldAndTellEachFirstCountOnce)
{
    Machine observed(ElfImage::load(MULCON_IMAGE_PATH));
    BranchTally tally;
    observed.setObserver(&tally);
    runPass(observed, "12\n34\n");

    Machine machine(ElfImage::load(MULCON_IMAGE_PATH));
    std::vector<uint8_t> table(kSlots);
    Firsts firsts;
    const BranchCounts counts{table.data(), kSlots - 1, &Firsts::note, &firsts};
    machine.setBranchCounts(&counts);
    runPass(machine, "12\n34\n");

    ASSERT_GT(tally.branches, 10000u);
    EXPECT_EQ(machine.stats().instructions, observed.stats().instructions);
    EXPECT_EQ(table, tally.counts);
    EXPECT_NE(std::ranges::find(table, 0xFF), table.end()) << "a loop's branch saturates its counter";
    std::vector<uint32_t> counted;
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        if (table[slot] != 0) {
            counted.push_back(slot);
        }
    }
    std::ranges::sort(firsts.slots);
    EXPECT_EQ(firsts.slots, counted);
}

// A table set up with no one to tell first counts to (left out or null) counts as any other.
TEST(BranchCounts, CountWithNoOneToTellTheFirstCounts)
{
    Machine observed(ElfImage::load(MULCON_IMAGE_PATH));
    BranchTally tally;
    observed.setObserver(&tally);
    runPass(observed, "5\n");
    for (const bool null : {false, true}) {
        Machine machine(ElfImage::load(MULCON_IMAGE_PATH));
        std::vector<uint8_t> table(kSlots);
        BranchCounts counts{table.data(), kSlots - 1};
        if (null) {
            counts.first = nullptr;
        }
        machine.setBranchCounts(&counts);
        runPass(machine, "5\n");
        EXPECT_EQ(table, tally.counts) << (null ? "null" : "left out");
    }
}

TEST(BranchCounts, NoneAfterTheTableIsTakenAway)
{
    Machine machine(ElfImage::load(MULCON_IMAGE_PATH));
    std::vector<uint8_t> table(kSlots);
    Firsts firsts;
    const BranchCounts counts{table.data(), kSlots - 1, &Firsts::note, &firsts};
    machine.setBranchCounts(&counts);
    runPass(machine, "1\n");
    ASSERT_FALSE(firsts.slots.empty());
    const std::vector<uint8_t> before = table;
    machine.setBranchCounts(nullptr);
    runPass(machine, "2\n");
    EXPECT_EQ(table, before);
}

} // namespace
