/*
 * VQ_low_level_init — the fixed bring-up order: port clocks and pins first, then the tick time base,
 * so that it runs when the console starts; the results are not examined.
 */
#include "VQ_low_level_init.h"

#include "hardware_init.h"

extern "C" {

void VQ_low_level_init(void)
{
#if CPU_HARDWARE_INIT
    hardware_init();
#endif
    (void)VQX_RTOS_INIT();
    VQX_components_init();
}

} /* extern "C" */
