// OSC: the OSC0 control register (external reference enable, load capacitors).
#pragma once

#include "register_block.h"

namespace mulcon::model {

class Oscillator : public RegisterBlock {
  public:
    Oscillator() : RegisterBlock(Instance::OSC_) {}

    bool externalReferenceEnabled() const { return field(field::OSC_CR_ERCLKEN) != 0; }
};

} // namespace mulcon::model
