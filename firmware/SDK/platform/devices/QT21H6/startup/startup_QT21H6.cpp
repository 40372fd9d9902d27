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

/* Every handler of the topology's vector lists, a weak alias of DefaultISR. */
#define MULCON_SYSTEM_HANDLER(WORD, IRQN, HANDLER)                                                                     \
    void HANDLER##_Handler(void) __attribute__((weak, alias("DefaultISR")));
#define MULCON_NO_HANDLER(WORD)
#define MULCON_DEVICE_HANDLER(NAME, IRQ) void NAME##_IRQHandler(void) __attribute__((weak, alias("DefaultISR")));
QT21H6_SYSTEM_VECTORS(MULCON_SYSTEM_HANDLER, MULCON_NO_HANDLER)
QT21H6_INTERRUPTS(MULCON_DEVICE_HANDLER)
#undef MULCON_DEVICE_HANDLER
#undef MULCON_NO_HANDLER
#undef MULCON_SYSTEM_HANDLER

typedef void (*vector_entry_t)(void);
extern const vector_entry_t __isr_vector[QT21H6_VECTOR_COUNT];

/* Word n at byte 4n; word 0 is the initial stack pointer, the others handler addresses, the
 * reserved words 0. The topology lists the words in order (its static_assert checks that). */
#define MULCON_SYSTEM_ENTRY(WORD, IRQN, HANDLER) HANDLER##_Handler,
#define MULCON_RESERVED_ENTRY(WORD) nullptr,
#define MULCON_DEVICE_ENTRY(NAME, IRQ) NAME##_IRQHandler,
__attribute__((used, section(".isr_vector"))) const vector_entry_t __isr_vector[QT21H6_VECTOR_COUNT] = {
    (vector_entry_t)__StackTop, Reset_Handler,
    QT21H6_SYSTEM_VECTORS(MULCON_SYSTEM_ENTRY, MULCON_RESERVED_ENTRY) QT21H6_INTERRUPTS(MULCON_DEVICE_ENTRY)};
#undef MULCON_DEVICE_ENTRY
#undef MULCON_RESERVED_ENTRY
#undef MULCON_SYSTEM_ENTRY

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
    __asm volatile("ldr r0, =__stack\n"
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
    __asm volatile("ldr r0, =DefaultISR\n"
                   "bx r0\n"
                   ".ltorg\n");
}

} /* extern "C" */
