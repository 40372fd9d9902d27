// SCB: vector table offset, the NMI, SysTick and PendSV pending bits, system handler priorities and
// the reset request. The core reads the pending state and writes the active exception number.
#pragma once

#include <functional>

#include "register_block.h"

namespace mulcon::model {

class SystemControl : public RegisterBlock {
  public:
    SystemControl() : RegisterBlock(Instance::SCB_) {}

    uint32_t vectorTable() const { return value(Reg::SCB_VTOR) & field::SCB_VTOR_TBLOFF.mask(); }
    bool nmiPending() const { return field(field::SCB_ICSR_NMIPENDSET) != 0; }
    bool sysTickPending() const { return field(field::SCB_ICSR_PENDSTSET) != 0; }
    bool pendSvPending() const { return field(field::SCB_ICSR_PENDSVSET) != 0; }
    void setNmiPending(bool pending) { setField(field::SCB_ICSR_NMIPENDSET, pending ? 1 : 0); }
    void setSysTickPending(bool pending) { setField(field::SCB_ICSR_PENDSTSET, pending ? 1 : 0); }
    void setPendSvPending(bool pending) { setField(field::SCB_ICSR_PENDSVSET, pending ? 1 : 0); }
    void setActiveException(uint32_t number) { setField(field::SCB_ICSR_VECTACTIVE, number); }
    // Priority 0..3 of a system exception (11 SVCall, 14 PendSV, 15 SysTick).
    uint32_t systemPriority(uint32_t exception) const;

    void setResetRequestHandler(std::function<void()> handler) { resetRequest_ = std::move(handler); }

  protected:
    void onWrite(Reg reg, uint32_t index, uint32_t written, uint32_t previous) override;

  private:
    std::function<void()> resetRequest_;
};

} // namespace mulcon::model
