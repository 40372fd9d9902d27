#include "support.h"

extern "C" {
extern uint32_t __data_start[], __data_end[], __data_load[], __bss_start[], __bss_end[], __stack_top[];
void Reset_Handler();
void NMI_Handler() noexcept __attribute__((weak, alias("DefaultISR")));
void HardFault_Handler() noexcept __attribute__((weak, alias("DefaultISR")));
void SVC_Handler() noexcept __attribute__((weak, alias("DefaultISR")));
void PendSV_Handler() noexcept __attribute__((weak, alias("DefaultISR")));
void SysTick_Handler() noexcept __attribute__((weak, alias("DefaultISR")));
}

using Handler = void (*)();

__attribute__((section(".vectors"), used)) const Handler g_vectors[48] = {
    reinterpret_cast<Handler>(__stack_top),
    Reset_Handler,
    NMI_Handler,
    HardFault_Handler,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    SVC_Handler,
    nullptr,
    nullptr,
    PendSV_Handler,
    SysTick_Handler,
    DefaultISR,
    DefaultISR,
    DefaultISR,
    DefaultISR,
    DefaultISR,
    DefaultISR,
    DefaultISR,
    DefaultISR,
    DefaultISR,
    DefaultISR,
    DefaultISR,
    DefaultISR,
    DefaultISR,
    DefaultISR,
    DefaultISR,
    DefaultISR,
    DefaultISR,
    DefaultISR,
    DefaultISR,
    DefaultISR,
    DefaultISR,
    DefaultISR,
    DefaultISR,
    DefaultISR,
    DefaultISR,
    DefaultISR,
    DefaultISR,
    DefaultISR,
    DefaultISR,
    DefaultISR,
    DefaultISR,
    DefaultISR,
};

// Unsecured, nothing protected.
__attribute__((section(".flash_config"), used)) const uint8_t g_flash_config[16] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x3D, 0xFF, 0xFF};

__attribute__((naked)) void DefaultISR() noexcept
{
    __asm volatile("ldr r0, =DefaultISR\n"
                   "bx r0\n"
                   ".ltorg\n");
}

__attribute__((naked, noreturn)) void sim_exit()
{
    __asm volatile("b .\n");
}

extern "C" void Reset_Handler()
{
    for (uint32_t *from = __data_load, *to = __data_start; to < __data_end;) {
        *to++ = *from++;
    }
    for (uint32_t* to = __bss_start; to < __bss_end;) {
        *to++ = 0;
    }
    main();
    sim_exit();
}

void uart_init()
{
    MCG_BWR_MC_HIRCEN(MCG, 1);
    SIM_BWR_SCGC5_LPUART0(SIM, 1);
    SIM_BWR_SOPT2_LPUART0SRC(SIM, 1);
    uart_route_pins();
    LPUART_BWR_BAUD_OSR(LPUART0, 25);
    LPUART_BWR_BAUD_SBR(LPUART0, 96);
    LPUART_BWR_CTRL_TE(LPUART0, 1);
    LPUART_BWR_CTRL_RE(LPUART0, 1);
}

char uart_getc()
{
    while (LPUART_BRD_STAT_RDRF(LPUART0) == 0) {
    }
    return static_cast<char>(REG_READ32(&LPUART0->DATA));
}
