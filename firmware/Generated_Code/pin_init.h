/* pin_init — pin multiplexing of the board: core debug, LPUART0, oscillator and reset pins. The
 * instance argument is accepted for the generated interface and not used. */
#ifndef PIN_INIT_H
#define PIN_INIT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void init_coredebug_pins(uint32_t instance);
void init_lpuart_pins(uint32_t instance);
void init_osc_pins(uint32_t instance);
void init_rcm_pins(uint32_t instance);

#ifdef __cplusplus
}
#endif

#endif /* PIN_INIT_H */
