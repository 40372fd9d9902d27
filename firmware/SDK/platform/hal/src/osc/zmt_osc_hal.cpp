/*
 * zmt_osc_hal — OSC0 oscillator driver.
 */
#include "osc/zmt_osc_hal.h"

/* The four capacitor bits are set and cleared in one store, so a plain read-modify-write of the
 * whole register: nothing else writes CR at run time. */
void OSC_HAL_SetCapacitor(OSC_Type* base, uint32_t bitMask)
{
    const uint8_t capacitors = kOscCapacitor2p | kOscCapacitor4p | kOscCapacitor8p | kOscCapacitor16p;
    const uint8_t cr = REG_READ8(&base->CR);
    REG_WRITE8(&base->CR, (uint8_t)((cr & ~capacitors) | (bitMask & 0xFFu)));
}
