#include "interrupt_controller.h"

namespace mulcon::model {

uint32_t InterruptController::onRead(const Slot& slot)
{
    const auto& name = slot.info->name;
    if (name == "ISER" || name == "ICER") {
        return enabled_;
    }
    if (name == "ISPR" || name == "ICPR") {
        return pending_;
    }
    return slot.value;
}

void InterruptController::onWrite(Slot& slot, uint32_t previous)
{
    const auto& name = slot.info->name;
    const uint32_t bits = slot.value;
    if (name == "ISER") {
        enabled_ |= bits;
    } else if (name == "ICER") {
        enabled_ &= ~bits;
    } else if (name == "ISPR") {
        pending_ |= bits;
    } else if (name == "ICPR") {
        pending_ &= ~bits;
    } else {
        return;
    }
    slot.value = previous;
}

}  // namespace mulcon::model
