// NVIC: enable, pending and priority of the 32 device interrupts, with set/clear register pairs.
#pragma once

#include "register_block.h"

namespace mulcon::model {

class InterruptController : public RegisterBlock {
  public:
    InterruptController() : RegisterBlock(Instance::NVIC_) {}

    // ISER and ISPR hold the state (write-1-to-set); ICER and ICPR read as them and clear them.
    uint32_t enabled() const { return value(Reg::NVIC_ISER); }
    uint32_t pending() const { return value(Reg::NVIC_ISPR); }
    void setPending(uint32_t irq) { setValue(Reg::NVIC_ISPR, pending() | 1u << irq); }
    void clearPending(uint32_t irq) { setValue(Reg::NVIC_ISPR, pending() & ~(1u << irq)); }
    uint32_t priority(uint32_t irq) const;

  protected:
    uint32_t present(Reg reg, uint32_t index) const override;
    void onWrite(Reg reg, uint32_t index, uint32_t written, uint32_t previous) override;
};

} // namespace mulcon::model
