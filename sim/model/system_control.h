// SCB: vector table offset, the NMI, SysTick and PendSV pending bits, system handler priorities and
// the reset request. The core reads the pending state and writes the active exception number.
#pragma once

#include <functional>

#include "register_block.h"

namespace mulcon::model {

class SystemControl : public RegisterBlock {
  public:
    SystemControl() : RegisterBlock("SCB", "SCB") {}

    uint32_t vectorTable() const { return value("VTOR") & 0xFFFFFF80u; }
    bool nmiPending() const { return field("ICSR", 31, 1) != 0; }
    bool sysTickPending() const { return field("ICSR", 26, 1) != 0; }
    bool pendSvPending() const { return field("ICSR", 28, 1) != 0; }
    void setNmiPending(bool pending) { setField("ICSR", 31, 1, pending ? 1 : 0); }
    void setSysTickPending(bool pending) { setField("ICSR", 26, 1, pending ? 1 : 0); }
    void setPendSvPending(bool pending) { setField("ICSR", 28, 1, pending ? 1 : 0); }
    void setActiveException(uint32_t number) { setField("ICSR", 0, 6, number); }
    // Priority 0..3 of a system exception (11 SVCall, 14 PendSV, 15 SysTick).
    uint32_t systemPriority(uint32_t exception) const;

    void setResetRequestHandler(std::function<void()> handler) { resetRequest_ = std::move(handler); }

  protected:
    void onWrite(Slot& slot, uint32_t previous) override;

  private:
    std::function<void()> resetRequest_;
};

} // namespace mulcon::model
