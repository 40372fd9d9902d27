/* hardware_init — the port clocks go on before the first PCR store, or the store would fault. */
#include "hardware_init.h"

#include "mcglite/zmt_mcglite_hal.h"
#include "pin_init.h"
#include "sim/QT21H6/zmt_sim_hal_QT21H6.h"
#include "system_QT21H6.h"

extern "C" {

void hardware_init(void)
{
    SIM_HAL_EnableClock(SIM, kSimClockGatePortA);
    SIM_HAL_EnableClock(SIM, kSimClockGatePortB);
    g_xtal0ClkFreq = CPU_XTAL_CLK_HZ;
    init_coredebug_pins(0U);
    init_lpuart_pins(0U);
    init_osc_pins(0U);
    init_rcm_pins(0U);
}

} /* extern "C" */
