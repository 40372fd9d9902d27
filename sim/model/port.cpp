#include "port.h"

namespace mulcon::model {

void Port::onWrite(Slot& slot, uint32_t previous)
{
    (void)previous;
    const bool low = slot.info->name == "GPCLR";
    if (!low && slot.info->name != "GPCHR") {
        return;
    }
    const uint32_t select = slot.value >> 16;
    const uint32_t data = slot.value & 0xFFFFu;
    for (uint32_t i = 0; i < 16; ++i) {
        if ((select >> i) & 1u) {
            const uint32_t pin = low ? i : i + 16;
            // Only the pin-control bits of the lower half exist; reserved ones stay 0.
            Slot& pcr = RegisterBlock::slot("PCR", pin);
            const uint32_t lowMask = pcr.masks.writable & 0xFFFFu;
            pcr.value = (pcr.value & ~lowMask) | (data & lowMask);
        }
    }
    slot.value = 0;  // write-only: the global controls read as 0
}

}  // namespace mulcon::model
