// SIM: clock gates, clock selections and dividers. The gates decide which blocks the bus reaches.
#pragma once

#include "register_block.h"

namespace mulcon::model {

class SystemIntegration : public RegisterBlock {
  public:
    SystemIntegration() : RegisterBlock(Instance::SIM_) {}

    // Whether the clock-gate field `gate` (field::NONE: an ungated block) is on.
    bool gateOn(Field gate) const { return gate.width == 0 || field(gate) != 0; }
    bool watchdogEnabled() const { return value(Reg::SIM_COPC) != 0; }
};

} // namespace mulcon::model
