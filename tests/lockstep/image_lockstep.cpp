#include "image_lockstep.h"

#include <deque>

#include "script_port.h"
#include "state_compare.h"
#include "unicorn_reference.h"

namespace mulcon::lockstep {

namespace {

constexpr size_t kMismatchesKept = 20;

class ImageLockstep final : public sim::CoreObserver, public IoReplay {
  public:
    explicit ImageLockstep(sim::Machine& machine) : machine_(machine), reference_(this)
    {
        machine_.readMemory(0, reference_.flash());
        resync();
    }

    ImageReport& report() { return report_; }

    void instructionExecuted(uint32_t pc, uint32_t) override
    {
        if (reference_.state().r[15] != pc) {
            mismatch(pc, "the reference is at " + hex32(reference_.state().r[15]));
        }
        const RefStep step = reference_.step();
        ++report_.instructions;
        const sim::CpuCore::State ours = machine_.core().state();
        if (step.event == RefEvent::Executed) {
            std::string d = pending_;
            pending_.clear();
            if (d.empty()) {
                d = stateDifferences(ours, reference_.state());
            }
            if (d.empty()) {
                machine_.readMemory(UnicornReference::kRamBase, ram_);
                d = ramDifferences(ram_, reference_.ram(), UnicornReference::kRamBase);
            }
            if (d.empty() && !accesses_.empty()) {
                d = "the reference left out " + model::toString(accesses_.front());
            }
            if (!d.empty()) {
                mismatch(pc, d);
            }
        } else if (step.event == RefEvent::Fault) {
            mismatch(pc, "the reference faulted: " + step.detail);
        }
        // SVC, BKPT, WFI and exception returns go on from our state.
        accesses_.clear();
        pending_.clear();
        if (step.event != RefEvent::Executed) {
            resync();
        }
    }

    // Our core refused the instruction at `fault.pc`: the reference, still before it, must refuse
    // it too, except where the refusal is our bus's (a clock gate, a peripheral not there), which
    // the reference does not model.
    void faultRaised(const sim::FaultRecord& fault) override
    {
        ++report_.faults;
        const RefStep step = reference_.step();
        const bool bus = fault.cause.find("clock gate") != std::string::npos ||
                         fault.cause.find(": unmapped address") != std::string::npos;
        const bool refused = step.event == RefEvent::Fault || step.event == RefEvent::Bkpt;
        if (!refused && !bus) {
            mismatch(fault.pc, "our core faulted (" + fault.cause + "), the reference did not");
        }
        accesses_.clear();
        pending_.clear();
    }

    void exceptionEntered(uint32_t, uint32_t) override { exception(); }
    void exceptionReturned(uint32_t, uint32_t) override { exception(); }

    void busAccess(const model::Access& access, const std::string&, uint32_t) override
    {
        accesses_.push_back(access);
        ++report_.peripheralAccesses;
    }

    uint32_t read(uint32_t address, unsigned bytes) override
    {
        const model::Access* a = expect(address, bytes, false);
        return a == nullptr ? 0 : a->value;
    }

    void write(uint32_t address, unsigned bytes, uint32_t value) override
    {
        const model::Access* a = expect(address, bytes, true);
        if (a != nullptr && a->value != value) {
            pending_ = "the reference wrote " + hex32(value) + " to " + hex32(address) + ", ours " + hex32(a->value);
        }
    }

  private:
    const model::Access* expect(uint32_t address, unsigned bytes, bool write)
    {
        if (accesses_.empty() || accesses_.front().address != address || accesses_.front().width != bytes * 8 ||
            accesses_.front().write != write) {
            pending_ = std::string("the reference ") + (write ? "wrote " : "read ") + std::to_string(bytes * 8) +
                       " bits at " + hex32(address) + ", ours " +
                       (accesses_.empty() ? std::string("nothing") : model::toString(accesses_.front()));
            return nullptr;
        }
        current_ = accesses_.front();
        accesses_.pop_front();
        return &current_;
    }

    void exception()
    {
        ++report_.exceptions;
        accesses_.clear();
        resync();
    }

    void resync()
    {
        reference_.setState(machine_.core().state());
        machine_.readMemory(UnicornReference::kRamBase, reference_.ram());
        reference_.codeChanged(UnicornReference::kRamBase, UnicornReference::kRamBase + UnicornReference::kRamSize);
    }

    void mismatch(uint32_t pc, const std::string& what)
    {
        ++report_.mismatches;
        if (report_.firstMismatches.size() < kMismatchesKept) {
            report_.firstMismatches.push_back("at " + hex32(pc) + " (" + machine_.image().describe(pc) + "): " + what);
        }
        resync();
    }

    sim::Machine& machine_;
    UnicornReference reference_;
    std::deque<model::Access> accesses_;
    model::Access current_{};
    std::string pending_;
    std::vector<uint8_t> ram_ = std::vector<uint8_t>(UnicornReference::kRamSize);
    ImageReport report_;
};

} // namespace

ImageReport lockstepImage(const std::string& imagePath, const std::string& input, uint64_t maxCycles)
{
    sim::Machine machine(sim::ElfImage::load(imagePath));
    sim::ScriptPort port(input);
    machine.setSerialPort(&port);
    machine.setCycleLimit(maxCycles);
    ImageLockstep lockstep(machine);
    machine.addObserver(&lockstep);
    const sim::Stop stop = machine.run();
    ImageReport report = lockstep.report();
    report.exit = stop.kind;
    report.reason = stop.reason;
    report.output = port.output();
    return report;
}

} // namespace mulcon::lockstep
