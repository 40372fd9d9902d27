#include "interrupt_controller.h"

namespace mulcon::model {

uint32_t InterruptController::priority(uint32_t irq) const
{
    static constexpr Field kPriority[] = {field::NVIC_IP_PRI_0, field::NVIC_IP_PRI_1, field::NVIC_IP_PRI_2,
                                          field::NVIC_IP_PRI_3};
    return field(kPriority[irq % 4], irq / 4);
}

uint32_t InterruptController::present(Reg reg, uint32_t index) const
{
    switch (reg) {
    case Reg::NVIC_ICER:
        return enabled();
    case Reg::NVIC_ICPR:
        return pending();
    default:
        return value(reg, index);
    }
}

void InterruptController::onWrite(Reg reg, uint32_t index, uint32_t written, uint32_t previous)
{
    (void)index, (void)previous;
    switch (reg) {
    case Reg::NVIC_ICER:
        setValue(Reg::NVIC_ISER, enabled() & ~written);
        return;
    case Reg::NVIC_ICPR:
        setValue(Reg::NVIC_ISPR, pending() & ~written);
        return;
    default:
        return;
    }
}

} // namespace mulcon::model
