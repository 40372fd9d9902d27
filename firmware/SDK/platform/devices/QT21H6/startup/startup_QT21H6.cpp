/*
 * Vector table, reset entry and default handler of the QT21H6.
 *
 * Every handler name is a weak alias of DefaultISR, so a module that defines one of these names
 * takes its table word at link time. Reset_Handler and DefaultISR are weak themselves.
 */
#include <stdint.h>

#include "QT21H6.h"
#include "startup.h"
#include "startup_QT21H6.h"
#include "system_QT21H6.h"

extern "C" {

extern uint32_t __StackTop[];

#define MULCON_DEFAULT_HANDLER(name) void name(void) __attribute__((weak, alias("DefaultISR")))
MULCON_DEFAULT_HANDLER(NMI_Handler);
MULCON_DEFAULT_HANDLER(HardFault_Handler);
MULCON_DEFAULT_HANDLER(SVC_Handler);
MULCON_DEFAULT_HANDLER(PendSV_Handler);
MULCON_DEFAULT_HANDLER(SysTick_Handler);
MULCON_DEFAULT_HANDLER(Reserved16_IRQHandler);
MULCON_DEFAULT_HANDLER(Reserved17_IRQHandler);
MULCON_DEFAULT_HANDLER(Reserved18_IRQHandler);
MULCON_DEFAULT_HANDLER(Reserved19_IRQHandler);
MULCON_DEFAULT_HANDLER(Reserved20_IRQHandler);
MULCON_DEFAULT_HANDLER(FTFA_IRQHandler);
MULCON_DEFAULT_HANDLER(PMC_IRQHandler);
MULCON_DEFAULT_HANDLER(LLWU_IRQHandler);
MULCON_DEFAULT_HANDLER(I2C0_IRQHandler);
MULCON_DEFAULT_HANDLER(Reserved25_IRQHandler);
MULCON_DEFAULT_HANDLER(SPI0_IRQHandler);
MULCON_DEFAULT_HANDLER(Reserved27_IRQHandler);
MULCON_DEFAULT_HANDLER(LPUART0_IRQHandler);
MULCON_DEFAULT_HANDLER(Reserved29_IRQHandler);
MULCON_DEFAULT_HANDLER(Reserved30_IRQHandler);
MULCON_DEFAULT_HANDLER(ADC0_IRQHandler);
MULCON_DEFAULT_HANDLER(CMP0_IRQHandler);
MULCON_DEFAULT_HANDLER(TPM0_IRQHandler);
MULCON_DEFAULT_HANDLER(TPM1_IRQHandler);
MULCON_DEFAULT_HANDLER(Reserved35_IRQHandler);
MULCON_DEFAULT_HANDLER(RTC_IRQHandler);
MULCON_DEFAULT_HANDLER(RTC_Seconds_IRQHandler);
MULCON_DEFAULT_HANDLER(Reserved38_IRQHandler);
MULCON_DEFAULT_HANDLER(Reserved39_IRQHandler);
MULCON_DEFAULT_HANDLER(Reserved40_IRQHandler);
MULCON_DEFAULT_HANDLER(Reserved41_IRQHandler);
MULCON_DEFAULT_HANDLER(Reserved42_IRQHandler);
MULCON_DEFAULT_HANDLER(Reserved43_IRQHandler);
MULCON_DEFAULT_HANDLER(LPTMR0_IRQHandler);
MULCON_DEFAULT_HANDLER(Reserved45_IRQHandler);
MULCON_DEFAULT_HANDLER(PORTA_IRQHandler);
MULCON_DEFAULT_HANDLER(PORTB_IRQHandler);
#undef MULCON_DEFAULT_HANDLER

typedef void (*vector_entry_t)(void);
extern const vector_entry_t __isr_vector[48];

/* Word n at byte 4n; word 0 is the initial stack pointer, the others handler addresses, the
 * reserved words 0. */
__attribute__((used, section(".isr_vector"))) const vector_entry_t __isr_vector[48] = {
    /*  0 */ (vector_entry_t)__StackTop,
    /*  1 */ Reset_Handler,
    /*  2 */ NMI_Handler,
    /*  3 */ HardFault_Handler,
    /*  4 */ nullptr,
    /*  5 */ nullptr,
    /*  6 */ nullptr,
    /*  7 */ nullptr,
    /*  8 */ nullptr,
    /*  9 */ nullptr,
    /* 10 */ nullptr,
    /* 11 */ SVC_Handler,
    /* 12 */ nullptr,
    /* 13 */ nullptr,
    /* 14 */ PendSV_Handler,
    /* 15 */ SysTick_Handler,
    /* 16 */ Reserved16_IRQHandler,
    /* 17 */ Reserved17_IRQHandler,
    /* 18 */ Reserved18_IRQHandler,
    /* 19 */ Reserved19_IRQHandler,
    /* 20 */ Reserved20_IRQHandler,
    /* 21 */ FTFA_IRQHandler,
    /* 22 */ PMC_IRQHandler,
    /* 23 */ LLWU_IRQHandler,
    /* 24 */ I2C0_IRQHandler,
    /* 25 */ Reserved25_IRQHandler,
    /* 26 */ SPI0_IRQHandler,
    /* 27 */ Reserved27_IRQHandler,
    /* 28 */ LPUART0_IRQHandler,
    /* 29 */ Reserved29_IRQHandler,
    /* 30 */ Reserved30_IRQHandler,
    /* 31 */ ADC0_IRQHandler,
    /* 32 */ CMP0_IRQHandler,
    /* 33 */ TPM0_IRQHandler,
    /* 34 */ TPM1_IRQHandler,
    /* 35 */ Reserved35_IRQHandler,
    /* 36 */ RTC_IRQHandler,
    /* 37 */ RTC_Seconds_IRQHandler,
    /* 38 */ Reserved38_IRQHandler,
    /* 39 */ Reserved39_IRQHandler,
    /* 40 */ Reserved40_IRQHandler,
    /* 41 */ Reserved41_IRQHandler,
    /* 42 */ Reserved42_IRQHandler,
    /* 43 */ Reserved43_IRQHandler,
    /* 44 */ LPTMR0_IRQHandler,
    /* 45 */ Reserved45_IRQHandler,
    /* 46 */ PORTA_IRQHandler,
    /* 47 */ PORTB_IRQHandler,
};

/* Flash configuration field: backdoor key erased, no protection, unsecured, NMI pin disabled. */
__attribute__((used, section(".FlashConfig"))) const uint8_t __flash_config[16] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, /* NV_BACKKEY3..0, NV_BACKKEY7..4 */
    0xFF, 0xFF, 0xFF, 0xFF,                         /* NV_FPROT3..0 */
    0xFE,                                           /* NV_FSEC */
    0x3D,                                           /* NV_FOPT */
    0xFF, 0xFF,
};

__attribute__((weak)) void Reset_Handler(void)
{
    __disable_irq();
    SystemInit();
    init_data_bss();
    __enable_irq();
    _start();
}

/*
 * The C runtime start: the stack at its top, the init arrays (this system registers nothing in
 * them), then main with no arguments. main never returns; should it, _exit ends in a loop. The C
 * library's own start would also register exit-time processing and clear .bss a second time, which
 * costs flash and does nothing here: init_data_bss has already set up .data and .bss.
 */
__attribute__((naked, noreturn)) void _start(void)
{
    __asm volatile(
        "ldr r0, =__stack\n"
        "mov sp, r0\n"
        "bl run_init_arrays\n"
        "movs r0, #0\n"
        "movs r1, #0\n"
        "bl main\n"
        "bl _exit\n"
        ".ltorg\n");
}

typedef void (*init_entry_t)(void);
extern init_entry_t __preinit_array_start[], __preinit_array_end[];
extern init_entry_t __init_array_start[], __init_array_end[];

__attribute__((used)) void run_init_arrays(void)
{
    for (init_entry_t* entry = __preinit_array_start; entry != __preinit_array_end; ++entry) {
        (*entry)();
    }
    for (init_entry_t* entry = __init_array_start; entry != __init_array_end; ++entry) {
        (*entry)();
    }
}

/* Loads its own address and branches there, forever: the exception that entered stays active. */
__attribute__((weak, naked)) void DefaultISR(void)
{
    __asm volatile(
        "ldr r0, =DefaultISR\n"
        "bx r0\n"
        ".ltorg\n");
}

} /* extern "C" */
