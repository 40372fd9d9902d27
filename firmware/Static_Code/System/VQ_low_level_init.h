/* VQ_low_level_init — the start of the application: hardware, time base, then the components. */
#ifndef VQ_LOW_LEVEL_INIT_H
#define VQ_LOW_LEVEL_INIT_H

#include "Cpu.h"
#include "zmt_os_abstraction_bm.h"

#define VQX_RTOS_INIT OSA_Init
#define VQX_RTOS_START OSA_Start

#ifdef __cplusplus
extern "C" {
#endif

void VQ_low_level_init(void);

static inline void VQX_components_init(void)
{
#if VQX_COMPONENTS_INIT
    Components_Init();
#endif
}

#ifdef __cplusplus
}
#endif

#endif /* VQ_LOW_LEVEL_INIT_H */
