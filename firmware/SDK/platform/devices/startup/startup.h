/* RAM vector table, .data and .bss set-up at reset. */
#ifndef STARTUP_H
#define STARTUP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Link-time symbols: their addresses are the values. The byte ranges are char arrays, so that the
 * compiler assumes nothing about the alignment of their ends. */
extern uint32_t __VECTOR_TABLE[];
extern uint32_t __VECTOR_RAM[];
extern uint32_t __RAM_VECTOR_TABLE_SIZE_BYTES[];
extern char __DATA_ROM[];
extern char __DATA_RAM[];
extern char __DATA_END[];
extern char __START_BSS[];
extern char __END_BSS[];

void init_data_bss(void);

#ifdef __cplusplus
}
#endif

#endif /* STARTUP_H */
