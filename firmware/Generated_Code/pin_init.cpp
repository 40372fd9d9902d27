/* pin_init — each routing is one BFI store of a MUX field; the pins' other settings are kept. */
#include "pin_init.h"

#include "port/zmt_port_hal.h"
#include "sim/QT21H6/zmt_sim_hal_QT21H6.h"

extern "C" {

void init_coredebug_pins(uint32_t instance)
{
    (void)instance;
    PORT_HAL_SetMuxMode(PORTA, 0U, kPortMuxAlt3);
    PORT_HAL_SetMuxMode(PORTA, 2U, kPortMuxAlt3);
}

void init_lpuart_pins(uint32_t instance)
{
    (void)instance;
    PORT_HAL_SetMuxMode(PORTB, 2U, kPortMuxAlt2);
    SIM_HAL_SetLpuartRxSrcMode(SIM, 0U, kSimLpuartRxsrcPin);
    PORT_HAL_SetMuxMode(PORTB, 1U, kPortMuxAlt2);
}

void init_osc_pins(uint32_t instance)
{
    (void)instance;
    PORT_HAL_SetMuxMode(PORTA, 3U, kPortPinDisabled);
    PORT_HAL_SetMuxMode(PORTA, 4U, kPortPinDisabled);
}

void init_rcm_pins(uint32_t instance)
{
    (void)instance;
    PORT_HAL_SetMuxMode(PORTA, 1U, kPortMuxAlt3);
}

} /* extern "C" */
