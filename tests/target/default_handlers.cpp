/*
 * Raises one exception that no module handles, chosen by the first input character, and must end
 * in the start-up's DefaultISR in that exception:
 *   n  NMI (ICSR.NMIPENDSET)        p  PendSV (ICSR.PENDSVSET)      s  SVC (svc instruction)
 *   f  HardFault (a load from an address nothing decodes)
 *   i  TPM0's device interrupt, enabled and pended in the NVIC
 * Anything else returns from main, which a run reports as ending in _exit.
 */
#include <stdint.h>

#include "Cpu.h"
#include "QT21H6.h"
#include "hardware_init.h"
#include "zmt_debug_console.h"

namespace {

constexpr uint32_t kNmiPendSet = 1u << 31;
constexpr uint32_t kPendSvSet = 1u << 28;
constexpr uint32_t kUnmapped = 0x60000000u;

} // namespace

int main(void)
{
    /* The pins carry the console only once the board routes them. */
    hardware_init();
    Components_Init();
    switch (debug_getchar()) {
    case 'n':
        REG_WRITE32(&SCB->ICSR, kNmiPendSet);
        break;
    case 'p':
        REG_WRITE32(&SCB->ICSR, kPendSvSet);
        break;
    case 's':
        __asm volatile("svc #0");
        break;
    case 'f':
        (void)REG_READ32(reinterpret_cast<volatile uint32_t*>(kUnmapped));
        break;
    case 'i':
        REG_WRITE32(&NVIC->ISER[0], 1u << TPM0_IRQn);
        REG_WRITE32(&NVIC->ISPR[0], 1u << TPM0_IRQn);
        break;
    default:
        break;
    }
    /* An exception taken above never comes back here. */
    (void)debug_printf("returned\n");
    return 0;
}
