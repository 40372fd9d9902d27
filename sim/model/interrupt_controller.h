// NVIC: enable, pending and priority of the 32 device interrupts, with set/clear register pairs.
#pragma once

#include "register_block.h"

namespace mulcon::model {

class InterruptController : public RegisterBlock {
public:
    InterruptController() : RegisterBlock("NVIC", "NVIC") {}

    uint32_t enabled() const { return enabled_; }
    uint32_t pending() const { return pending_; }
    void setPending(uint32_t irq) { pending_ |= 1u << irq; }
    void clearPending(uint32_t irq) { pending_ &= ~(1u << irq); }
    uint32_t priority(uint32_t irq) const { return field("IP", (irq % 4) * 8 + 6, 2, irq / 4); }

protected:
    uint32_t onRead(const Slot& slot) override;
    void onWrite(Slot& slot, uint32_t previous) override;
    void onReset() override { enabled_ = pending_ = 0; }

private:
    uint32_t enabled_ = 0;
    uint32_t pending_ = 0;
};

}  // namespace mulcon::model
