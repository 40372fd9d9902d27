// SMC: the power-mode protection register, writable once after reset (its fields' access kind).
#pragma once

#include "register_block.h"

namespace mulcon::model {

class PowerMode : public RegisterBlock {
  public:
    PowerMode() : RegisterBlock(Instance::SMC_) {}
};

} // namespace mulcon::model
