/*
 * The state reset leaves for main: VTOR on the RAM vector table, its words 0-47 a copy of the flash
 * table, .data and .bss initialised, the core at 48 MHz and PRIMASK clear.
 */
#include "QT21H6.h"
#include "report.h"
#include "startup.h"
#include "system_QT21H6.h"

namespace {

uint32_t s_initialised[3] = {0x12345678u, 0x9ABCDEF0u, 0x0F1E2D3Cu};
uint32_t s_zeroed[16];

uint32_t primask(void)
{
    uint32_t value;
    __asm volatile("mrs %0, primask" : "=r"(value));
    return value;
}

bool vector_copy_matches(void)
{
    for (uint32_t i = 0; i < 48u; ++i) {
        if (__VECTOR_RAM[i] != __VECTOR_TABLE[i]) {
            return false;
        }
    }
    return true;
}

bool zeroed(void)
{
    for (uint32_t word : s_zeroed) {
        if (word != 0u) {
            return false;
        }
    }
    return true;
}

/* One 8N1 character of the console line, in SysTick counts of the core clock: 10 bits at
 * 4 MHz / (26 x 8) are 24960 cycles of a 48 MHz core. */
uint32_t character_cycles(void)
{
    REG_WRITE32(&SysTick->LOAD, 0xFFFFFFu);
    REG_WRITE32(&SysTick->VAL, 0u);
    REG_WRITE32(&SysTick->CTRL, 5u); /* core clock, no interrupt */
    while (LPUART_BRD_STAT_TC(LPUART0) == 0u) {
    }
    const uint32_t start = REG_READ32(&SysTick->VAL);
    REG_WRITE32(&LPUART0->DATA, '\n');
    while (LPUART_BRD_STAT_TC(LPUART0) == 0u) {
    }
    const uint32_t end = REG_READ32(&SysTick->VAL);
    REG_WRITE32(&SysTick->CTRL, 0u);
    return start - end;
}

} // namespace

int main(void)
{
    const uint32_t primaskAtMain = primask();
    report_open();
    report_equal("primask_clear_at_main", 0u, primaskAtMain);
    report_equal("vtor_on_ram_table", 0x1FFFFE00u, REG_READ32(&SCB->VTOR));
    report_check("ram_vectors_0_47_equal_flash", vector_copy_matches());
    report_equal("data_word_0", 0x12345678u, s_initialised[0]);
    report_equal("data_word_2", 0x0F1E2D3Cu, s_initialised[2]);
    report_equal("system_core_clock", 48000000u, SystemCoreClock);
    report_check("bss_zeroed", zeroed());
    report_equal("clock_source_hirc", 0u, MCG_BRD_S_CLKST(MCG));
    report_equal("core_divider_1", 0u, SIM_BRD_CLKDIV1_OUTDIV1(SIM));
    const uint32_t cycles = character_cycles();
    report_check("character_takes_24960_cycles_of_48_mhz", cycles >= 24960u && cycles < 24960u + 32u);
    report_done();
    return 0;
}
