// Support of the simulator's bare test images: the vector table, the reset entry, LPUART0 at
// 19230 baud from the 48 MHz HIRC (the core runs at its reset clock of 4 MHz), and small output
// helpers. Each image defines main(); when it returns, the core loops in sim_exit.
#pragma once

#include <stdint.h>

#include "../../common/raw_uart.h"
#include "QT21H6.h"

extern "C" {
int main();
[[noreturn]] void sim_exit();
// The default handler: loads its own address and branches to it, forever.
void DefaultISR() noexcept;
}

// The handlers an image may define; the others stay DefaultISR.
extern "C" void NMI_Handler() noexcept;
extern "C" void HardFault_Handler() noexcept;
extern "C" void SVC_Handler() noexcept;
extern "C" void PendSV_Handler() noexcept;
extern "C" void SysTick_Handler() noexcept;

void uart_init();
char uart_getc(); // waits for RDRF

inline uint32_t read_primask()
{
    uint32_t value;
    __asm volatile("mrs %0, primask" : "=r"(value));
    return value;
}
