#include "cycle_time.h"

namespace mulcon::trace {

CycleTime::CycleTime(model::Cycles at, uint32_t hz, double startNs) : since_(at), nanosecondsThen_(startNs), hz_(hz) {}

void CycleTime::setClock(model::Cycles at, uint32_t hz)
{
    if (hz == 0 || hz == hz_) {
        return;
    }
    nanosecondsThen_ = nanoseconds(static_cast<double>(at));
    since_ = at;
    hz_ = hz;
}

double CycleTime::nanoseconds(double cycles) const
{
    return nanosecondsThen_ + (cycles - static_cast<double>(since_)) * 1e9 / hz_;
}

} // namespace mulcon::trace
