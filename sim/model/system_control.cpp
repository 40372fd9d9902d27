#include "system_control.h"

namespace mulcon::model {

uint32_t SystemControl::systemPriority(uint32_t exception) const
{
    // SHP[0] bits 31:24 hold SVCall (11); SHP[1] bits 23:16 PendSV (14) and 31:24 SysTick (15).
    switch (exception) {
    case 11:
        return field("SHP", 30, 2, 0);
    case 14:
        return field("SHP", 22, 2, 1);
    case 15:
        return field("SHP", 30, 2, 1);
    default:
        return 0;
    }
}

void SystemControl::onWrite(Slot& slot, uint32_t previous)
{
    if (slot.info->name == "ICSR") {
        // Raw value holds what was written: writing 0 changes nothing; apply the set/clear pairs.
        // NMIPENDSET has no clear bit: the NMI's entry clears it.
        const uint32_t written = slot.value;
        uint32_t next = previous;
        if (written & (1u << 26))
            next |= 1u << 26;
        if (written & (1u << 25))
            next &= ~(1u << 26);
        if (written & (1u << 28))
            next |= 1u << 28;
        if (written & (1u << 27))
            next &= ~(1u << 28);
        if (written & (1u << 31))
            next |= 1u << 31;
        slot.value = next & ~((1u << 25) | (1u << 27));
        return;
    }
    if (slot.info->name == "AIRCR") {
        const bool keyed = (slot.value >> 16) == 0x05FAu;
        const bool request = keyed && (slot.value & (1u << 2)) != 0;
        slot.value = 0xFA050000u; // VECTKEY reads back as its complement; the request bit self-clears
        if (request && resetRequest_) {
            resetRequest_();
        }
    }
}

} // namespace mulcon::model
