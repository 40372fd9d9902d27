// Which instructions of a run executed and how often, and which way each conditional branch went,
// from the core's execution events. The lcov writer turns them into lines, functions and branches.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace mulcon::observe {

class LineCoverage {
  public:
    // The code lies in [base, base + size); `halfword` reads it, to tell conditional branches.
    LineCoverage(uint32_t base, uint32_t size, std::function<uint16_t(uint32_t)> halfword);

    void instruction(uint32_t pc);
    // The instruction after the last one is not the next to run but the one an exception interrupts.
    void exceptionEntered(uint32_t returnAddress);

    // How often the instruction at `address` ran (0 outside the code).
    uint64_t count(uint32_t address) const;
    // For a conditional branch that ran: how often it was taken.
    uint64_t taken(uint32_t address) const;
    bool isConditionalBranch(uint32_t address) const;

  private:
    enum class Kind : uint8_t { Unknown, Other, ConditionalBranch };
    std::optional<size_t> slot(uint32_t address) const;
    void resolveBranch(uint32_t next);

    uint32_t base_;
    std::function<uint16_t(uint32_t)> halfword_;
    std::vector<uint64_t> counts_;
    std::vector<uint64_t> taken_;
    std::vector<Kind> kinds_;
    std::optional<uint32_t> pendingBranch_;
};

} // namespace mulcon::observe
