// PORT: pin control registers and the global pin control writes that set the lower half of many
// PCRs at once.
#pragma once

#include "register_block.h"

namespace mulcon::model {

class Port : public RegisterBlock {
  public:
    explicit Port(Instance instance) : RegisterBlock(instance) {}

    uint32_t mux(uint32_t pin) const { return field(field::PORT_PCR_MUX, pin); }

  protected:
    void onWrite(Reg reg, uint32_t index, uint32_t written, uint32_t previous) override;
};

} // namespace mulcon::model
