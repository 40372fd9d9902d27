// A register the firmware polls is read past the bus's decoding, but never past what the bus tells
// or checks: an observer that arrives in the middle of a poll sees every read from then on, as one
// attached from the start does.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "machine.h"
#include "script_port.h"
#include "sim_images.h"

namespace {

using mulcon::sim::ElfImage;
using mulcon::sim::Machine;
using mulcon::sim::StopKind;

// The cycle and address of every peripheral read from `from` on.
class BusReads : public mulcon::sim::CoreObserver {
  public:
    BusReads(const Machine& machine, uint64_t from) : machine_(machine), from_(from) {}
    bool wantsInstructions() const override { return false; }
    bool wantsBranches() const override { return false; }
    void busAccess(const mulcon::model::Access& access, const std::string&, uint32_t) override
    {
        if (!access.write && machine_.cycles() >= from_) {
            reads.emplace_back(machine_.cycles(), access.address);
        }
    }
    std::vector<std::pair<uint64_t, uint32_t>> reads;

  private:
    const Machine& machine_;
    uint64_t from_;
};

constexpr uint64_t kAttachAt = 30000; // while the echo image polls the transmitter and receiver
constexpr uint64_t kEnd = 60000;
const std::string kInput(200, 'x');

TEST(SimPollPath, AnObserverAttachedMidPollSeesTheReadsOneThereFromTheStartSees)
{
    Machine late(ElfImage::load(simImage("echo")));
    mulcon::sim::ScriptPort latePort(kInput);
    late.setFastForward(false);
    late.setSerialPort(&latePort);
    late.setCycleLimit(kAttachAt);
    ASSERT_EQ(late.run().kind, StopKind::TimeLimit);
    const uint64_t attached = late.cycles();
    BusReads fromThen(late, attached);
    late.addObserver(&fromThen);
    late.setCycleLimit(kEnd);
    ASSERT_EQ(late.run().kind, StopKind::TimeLimit);

    Machine throughout(ElfImage::load(simImage("echo")));
    mulcon::sim::ScriptPort port(kInput);
    BusReads all(throughout, attached);
    throughout.setFastForward(false);
    throughout.setSerialPort(&port);
    throughout.addObserver(&all);
    throughout.setCycleLimit(kEnd);
    ASSERT_EQ(throughout.run().kind, StopKind::TimeLimit);

    ASSERT_GT(all.reads.size(), 100u);
    EXPECT_EQ(fromThen.reads, all.reads);
    EXPECT_EQ(latePort.output(), port.output());
}

} // namespace
