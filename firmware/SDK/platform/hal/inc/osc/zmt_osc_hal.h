/*
 * zmt_osc_hal — OSC0 oscillator: the external reference enable and the crystal load capacitors.
 */
#ifndef ZMT_OSC_HAL_H
#define ZMT_OSC_HAL_H

#include <stdbool.h>
#include <stdint.h>

#include "QT21H6.h"

/* Crystal load capacitor bits of CR, to be ORed together. */
enum _osc_capacitor_config : uint8_t {
    kOscCapacitor2p = OSC_CR_SC2P_MASK,
    kOscCapacitor4p = OSC_CR_SC4P_MASK,
    kOscCapacitor8p = OSC_CR_SC8P_MASK,
    kOscCapacitor16p = OSC_CR_SC16P_MASK
};

#ifdef __cplusplus
extern "C" {
#endif

/* CR.ERCLKEN: OSC0ERCLK enabled. */
static inline bool OSC_HAL_GetExternalRefClkCmd(OSC_Type* base)
{
    return OSC_BRD_CR_ERCLKEN(base) != 0u;
}

/* Replaces the load capacitor bits of CR by `bitMask` (an OR of _osc_capacitor_config values)
 * with one plain read-modify-write; bits 7:4 keep their values. */
void OSC_HAL_SetCapacitor(OSC_Type* base, uint32_t bitMask);

#ifdef __cplusplus
}
#endif

#endif /* ZMT_OSC_HAL_H */
