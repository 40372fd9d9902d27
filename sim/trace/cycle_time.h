// Simulated time in nanoseconds from the timeline's core cycles. A cycle lasts as long as the core
// clock in force makes it, and that clock changes at run time (the reset clock until the clock
// setup), so the conversion carries the time reached at the last change forward.
#pragma once

#include <cstdint>

#include "timeline.h"

namespace mulcon::trace {

class CycleTime {
  public:
    // Cycle `at` is `startNs` nanoseconds into the trace.
    CycleTime(model::Cycles at, uint32_t hz, double startNs = 0.0);

    // The core clock runs at `hz` from cycle `at` on; `at` is no earlier than the last change. A
    // stopped clock (0) keeps the last rate, since the timeline does not count while it is stopped.
    void setClock(model::Cycles at, uint32_t hz);
    uint32_t clock() const { return hz_; }

    // For cycles at or after the last change.
    double nanoseconds(double cycles) const;

  private:
    model::Cycles since_;
    double nanosecondsThen_;
    uint32_t hz_;
};

} // namespace mulcon::trace
