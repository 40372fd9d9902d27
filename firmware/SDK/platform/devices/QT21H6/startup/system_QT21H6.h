/* System initialisation of the QT21H6: watchdog, power-mode protection, clock dividers and the
 * MCG-Lite, and the core clock variable. One configuration (CLOCK_SETUP 1) is built. */
#ifndef SYSTEM_QT21H6_H
#define SYSTEM_QT21H6_H

#include <stdint.h>

#define DISABLE_WDOG 1
#define ACK_ISOLATION 0
#define CLOCK_SETUP 1

#define MCG_MODE_LIRC_8M 0
#define MCG_MODE_HIRC 1
#define MCG_MODE_LIRC_2M 2
#define MCG_MODE_EXT 3
#define MCG_MODE MCG_MODE_HIRC

#define CPU_XTAL_CLK_HZ 32768u
#define CPU_INT_FAST_CLK_HZ 48000000u
#define CPU_INT_IRC_CLK_HZ 48000000u
#define CPU_INT_SLOW_CLK_HZ 8000000u
#define DEFAULT_SYSTEM_CLOCK 48000000u

#define SYSTEM_SMC_PMPROT_VALUE 0x22u
#define MCG_C1_VALUE 0x02u
#define MCG_C2_VALUE 0x05u
#define MCG_SC_VALUE 0x02u
#define MCG_MC_VALUE 0x80u
#define OSC_CR_VALUE 0x80u
#define SMC_PMCTRL_VALUE 0x00u
#define SYSTEM_SIM_CLKDIV1_VALUE 0x00010000u
#define SYSTEM_SIM_SOPT1_VALUE 0x00000000u
#define SYSTEM_SIM_SOPT2_VALUE 0x00000000u

#ifdef __cplusplus
extern "C" {
#endif

extern uint32_t SystemCoreClock;

void SystemInit(void);
void SystemCoreClockUpdate(void);

#ifdef __cplusplus
}
#endif

#endif /* SYSTEM_QT21H6_H */
