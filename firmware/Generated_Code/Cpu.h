/* Cpu — which start-up steps the generated bring-up runs, and the components' initialisation. */
#ifndef CPU_H
#define CPU_H

#define CPU_HARDWARE_INIT 0x01U
#define CPU_COMPONENTS_INIT 0x01U
#define VQX_COMPONENTS_INIT 0x01U
#define CPU_PERIPHERALS_INIT 0x00U
#define CPU_INIT_CONFIG 0x00U
#define CPU_COMMON_INIT 0x00U

#ifdef __cplusplus
extern "C" {
#endif

void Components_Init(void);

#ifdef __cplusplus
}
#endif

#endif /* CPU_H */
