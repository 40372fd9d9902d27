/*
 * zmt_port_hal — global pin control: the selected pins (bits 31:16) of pins 0-15 (GPCLR) or 16-31
 * (GPCHR) all receive `config` in the lower half of their PCR in the same write.
 */
#include "port/zmt_port_hal.h"

extern "C" {

void PORT_HAL_SetLowGlobalPinCtrl(PORT_Type* base, uint16_t lowPinSelect, uint16_t config)
{
    /* The halves do not overlap, so the sum is the OR. */
    uint32_t combine = ((uint32_t)lowPinSelect << 16) + config;
    REG_WRITE32(&base->GPCLR, combine);
}

void PORT_HAL_SetHighGlobalPinCtrl(PORT_Type* base, uint16_t highPinSelect, uint16_t config)
{
    uint32_t combine = ((uint32_t)highPinSelect << 16) + config;
    REG_WRITE32(&base->GPCHR, combine);
}

} /* extern "C" */
