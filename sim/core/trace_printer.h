// The --trace output: every register access by field name, every exception entry and return and
// every fault, one line each, stamped with the cycle, the instruction's address and the function it
// lies in (symbol+offset); field values 10 and up in hex, a data register's also as its character.
#pragma once

#include <ostream>

#include "machine.h"

namespace mulcon::sim {

class TracePrinter : public CoreObserver {
  public:
    TracePrinter(Machine& machine, std::ostream& out) : machine_(machine), out_(out) {}

    bool wantsInstructions() const override { return false; }
    bool wantsBranches() const override { return false; }

    void exceptionEntered(uint32_t number, uint32_t returnAddress) override;
    void exceptionReturned(uint32_t number, uint32_t resumeAddress) override;
    void faultRaised(const FaultRecord& fault) override;
    void busAccess(const model::Access& access, const std::string& fields, uint32_t pc) override;
    // Not an observer's event: the device reports guest errors to whoever prints them.
    void guestError(const model::GuestError& error);

  private:
    std::ostream& line(uint32_t pc);
    std::string readFields(const model::Access& access);

    Machine& machine_;
    std::ostream& out_;
};

// What a cycle is in this simulator, for --stats and --version.
std::string timingModel();

// The --stats figures.
void printStats(std::ostream& out, const MachineStats& stats, double hostSeconds);

} // namespace mulcon::sim
