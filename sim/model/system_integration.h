// SIM: clock gates, clock selections and dividers. The gates decide which blocks the bus reaches.
#pragma once

#include "register_block.h"

namespace mulcon::model {

class SystemIntegration : public RegisterBlock {
  public:
    SystemIntegration() : RegisterBlock(Instance::SIM_) {}

    bool watchdogEnabled() const { return value(Reg::SIM_COPC) != 0; }
};

} // namespace mulcon::model
