// The line coverage on the core's observer list.
#pragma once

#include "core_observer.h"
#include "line_coverage.h"

namespace mulcon::observe {

class CoverageObserver : public sim::CoreObserver {
  public:
    CoverageObserver(uint32_t base, uint32_t size, std::function<uint16_t(uint32_t)> code)
        : coverage_(base, size, std::move(code))
    {
    }

    bool wantsBranches() const override { return false; }
    bool wantsBusAccesses() const override { return false; }
    void instructionExecuted(uint32_t pc, uint32_t) override { coverage_.instruction(pc); }
    void exceptionEntered(uint32_t, uint32_t returnAddress) override { coverage_.exceptionEntered(returnAddress); }

    const LineCoverage& coverage() const { return coverage_; }

  private:
    LineCoverage coverage_;
};

} // namespace mulcon::observe
