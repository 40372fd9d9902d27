// Several observers of one machine, told in the order they were added. Final: the run loop's calls
// go to it directly.
#pragma once

#include <algorithm>
#include <vector>

#include "core_observer.h"

namespace mulcon::sim {

class ObserverList final : public CoreObserver {
  public:
    void add(CoreObserver* observer)
    {
        observers_.push_back(observer);
        noteWants();
    }
    void remove(CoreObserver* observer)
    {
        std::erase(observers_, observer);
        noteWants();
    }
    void clear()
    {
        observers_.clear();
        noteWants();
    }
    bool empty() const { return observers_.empty(); }
    // Whom the core tells: the one observer itself when there is only one, with no second dispatch
    // through the list; else the list.
    CoreObserver* target() { return observers_.size() == 1 ? observers_.front() : this; }
    // Whether any observer wants them, as each said when it was added (the run loop asks at every
    // exception return).
    bool wantsInstructions() const override { return wantsInstructions_; }
    bool wantsBranches() const override { return wantsBranches_; }
    bool wantsBusAccesses() const override { return wantsBusAccesses_; }

    void instructionExecuted(uint32_t pc, uint32_t cycles) override
    {
        for (CoreObserver* o : observers_) {
            o->instructionExecuted(pc, cycles);
        }
    }
    void loopSkipped(uint32_t pc, uint64_t cycles, uint64_t instructions) override
    {
        for (CoreObserver* o : observers_) {
            o->loopSkipped(pc, cycles, instructions);
        }
    }
    void branchTaken(uint32_t from, uint32_t to, BranchKind kind) override
    {
        for (CoreObserver* o : observers_) {
            o->branchTaken(from, to, kind);
        }
    }
    void exceptionEntered(uint32_t number, uint32_t returnAddress) override
    {
        for (CoreObserver* o : observers_) {
            o->exceptionEntered(number, returnAddress);
        }
    }
    void exceptionReturned(uint32_t number, uint32_t resumeAddress) override
    {
        for (CoreObserver* o : observers_) {
            o->exceptionReturned(number, resumeAddress);
        }
    }
    void faultRaised(const FaultRecord& fault) override
    {
        for (CoreObserver* o : observers_) {
            o->faultRaised(fault);
        }
    }
    void primaskChanged(bool masked) override
    {
        for (CoreObserver* o : observers_) {
            o->primaskChanged(masked);
        }
    }
    void busAccess(const model::Access& access, const std::string& fields, uint32_t pc) override
    {
        for (CoreObserver* o : observers_) {
            o->busAccess(access, fields, pc);
        }
    }

  private:
    void noteWants()
    {
        const auto any = [this](bool (CoreObserver::*wants)() const) {
            return std::any_of(observers_.begin(), observers_.end(), [wants](auto* o) { return (o->*wants)(); });
        };
        wantsInstructions_ = any(&CoreObserver::wantsInstructions);
        wantsBranches_ = any(&CoreObserver::wantsBranches);
        wantsBusAccesses_ = any(&CoreObserver::wantsBusAccesses);
    }

    std::vector<CoreObserver*> observers_;
    bool wantsInstructions_ = false, wantsBranches_ = false, wantsBusAccesses_ = false;
};

} // namespace mulcon::sim
