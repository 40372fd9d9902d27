/*
 * Copies the vector table to RAM and points VTOR at it, then sets up .data and .bss. Runs before
 * either exists, so it keeps everything in locals.
 */
#include "startup.h"

#include "QT21H6.h"

extern "C" {

/* The copies are byte loops by contract; keep the compiler from turning them into library calls,
 * which would run before the C library's own data exists. */
__attribute__((optimize("no-tree-loop-distribute-patterns"))) void init_data_bss(void)
{
    uint32_t n;

    if (&__VECTOR_RAM[0] != &__VECTOR_TABLE[0]) {
        const uint32_t __RAM_VECTOR_TABLE_SIZE = (uint32_t)(uintptr_t)__RAM_VECTOR_TABLE_SIZE_BYTES / 4u;
        for (n = 0; n < __RAM_VECTOR_TABLE_SIZE; n++) {
            __VECTOR_RAM[n] = __VECTOR_TABLE[n];
        }
        REG_WRITE32(&SCB->VTOR, (uint32_t)(uintptr_t)__VECTOR_RAM);
    } else {
        REG_WRITE32(&SCB->VTOR, (uint32_t)(uintptr_t)__VECTOR_TABLE);
    }

    char* data_ram = __DATA_RAM;
    const char* data_rom = __DATA_ROM;
    const char* data_rom_end = __DATA_END;
    n = (uint32_t)(data_rom_end - data_rom);
    for (uint32_t i = 0; i < n; i++) {
        data_ram[i] = data_rom[i];
    }

    char* bss_start = __START_BSS;
    const char* bss_end = __END_BSS;
    n = (uint32_t)(bss_end - bss_start);
    for (uint32_t i = 0; i < n; i++) {
        bss_start[i] = 0;
    }
}

} /* extern "C" */
