/*
 * zmt_port_hal — PORT driver: pin multiplexing of one pin, and the global pin control that sets the
 * lower half of many pin control registers in one write.
 */
#ifndef ZMT_PORT_HAL_H
#define ZMT_PORT_HAL_H

#include <stdint.h>

#include "QT21H6.h"

/* Codes of PCR MUX. */
typedef enum : uint8_t {
    kPortPinDisabled = 0U,
    kPortMuxAsGpio = 1U,
    kPortMuxAlt2 = 2U,
    kPortMuxAlt3 = 3U,
    kPortMuxAlt4 = 4U,
    kPortMuxAlt5 = 5U,
    kPortMuxAlt6 = 6U,
    kPortMuxAlt7 = 7U
} port_mux_t;

#ifdef __cplusplus
extern "C" {
#endif

/* PCR[pin].MUX = mux, by one BFI store that leaves the pin's other settings as they are. */
static inline void PORT_HAL_SetMuxMode(PORT_Type* base, uint32_t pin, port_mux_t mux)
{
    PORT_BWR_PCR_MUX(base, pin, mux);
}

void PORT_HAL_SetLowGlobalPinCtrl(PORT_Type* base, uint16_t lowPinSelect, uint16_t config);
void PORT_HAL_SetHighGlobalPinCtrl(PORT_Type* base, uint16_t highPinSelect, uint16_t config);

#ifdef __cplusplus
}
#endif

#endif /* ZMT_PORT_HAL_H */
