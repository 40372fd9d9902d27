#include "power_mode.h"

namespace mulcon::model {

void PowerMode::onWrite(Slot& slot, uint32_t previous)
{
    if (written_) {
        slot.value = previous;
        guestError("PMPROT is write-once; a second write is ignored");
        return;
    }
    written_ = true;
}

}  // namespace mulcon::model
