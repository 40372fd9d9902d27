/*
 * Reset-time system initialisation. Runs before .data and .bss exist and with interrupts masked,
 * so it uses only registers and its own frame, and its plain read-modify-writes cannot be torn.
 */
#include "system_QT21H6.h"

#include "QT21H6.h"

extern "C" {

uint32_t SystemCoreClock = DEFAULT_SYSTEM_CLOCK;

void SystemInit(void)
{
#if (DISABLE_WDOG)
    REG_WRITE32(&SIM->COPC, 0u);
#endif
    REG_WRITE8(&SMC->PMPROT, SYSTEM_SMC_PMPROT_VALUE);
    REG_WRITE32(&SIM->CLKDIV1, SYSTEM_SIM_CLKDIV1_VALUE);
    REG_WRITE32(&SIM->SOPT1, (REG_READ32(&SIM->SOPT1) & ~SIM_SOPT1_OSC32KSEL_MASK) |
                                 (SYSTEM_SIM_SOPT1_VALUE & SIM_SOPT1_OSC32KSEL_MASK));
    REG_WRITE32(&SIM->SOPT2, (REG_READ32(&SIM->SOPT2) & ~(SIM_SOPT2_TPMSRC_MASK | SIM_SOPT2_LPUART0SRC_MASK)) |
                                 (SYSTEM_SIM_SOPT2_VALUE & (SIM_SOPT2_TPMSRC_MASK | SIM_SOPT2_LPUART0SRC_MASK)));
    /* The oscillator pins are released from their pin functions; PORTA needs its clock first. */
    REG_WRITE32(&SIM->SCGC5, REG_READ32(&SIM->SCGC5) | SIM_SCGC5_PORTA_MASK);
    /* ISF is written as 0 so that a pending pin interrupt flag is not cleared by accident. */
    REG_WRITE32(&PORTA->PCR[3], REG_READ32(&PORTA->PCR[3]) & ~(PORT_PCR_ISF_MASK | PORT_PCR_MUX_MASK));
    REG_WRITE32(&PORTA->PCR[4], REG_READ32(&PORTA->PCR[4]) & ~(PORT_PCR_ISF_MASK | PORT_PCR_MUX_MASK));
    REG_WRITE8(&MCG->SC, MCG_SC_VALUE);
    REG_WRITE8(&MCG->MC, MCG_MC_VALUE);
    REG_WRITE8(&MCG->C1, MCG_C1_VALUE);
    REG_WRITE8(&MCG->C2, MCG_C2_VALUE);
    REG_WRITE8(&OSC->CR, OSC_CR_VALUE);
    /* MCGOUTCLK changes source only once the MCG reports HIRC in CLKST. */
    while ((REG_READ8(&MCG->S) & MCG_S_CLKST_MASK) != 0u) {
    }
}

void SystemCoreClockUpdate(void)
{
    uint32_t MCGOUTClock;
    uint16_t Divider;

    if ((REG_READ8(&MCG->S) & MCG_S_CLKST_MASK) == (0u << MCG_S_CLKST_SHIFT)) {
        MCGOUTClock = CPU_INT_FAST_CLK_HZ;
    } else if ((REG_READ8(&MCG->S) & MCG_S_CLKST_MASK) == (1u << MCG_S_CLKST_SHIFT)) {
        /* IRCS is not consulted: the LIRC counts as 8 MHz in its 2 MHz setting too. */
        Divider = (uint16_t)(1u << ((REG_READ8(&MCG->SC) & MCG_SC_FCRDIV_MASK) >> MCG_SC_FCRDIV_SHIFT));
        MCGOUTClock = CPU_INT_SLOW_CLK_HZ / Divider;
    } else if ((REG_READ8(&MCG->S) & MCG_S_CLKST_MASK) == (2u << MCG_S_CLKST_SHIFT)) {
        MCGOUTClock = CPU_XTAL_CLK_HZ;
    } else {
        return;
    }
    SystemCoreClock =
        MCGOUTClock / (1u + ((REG_READ32(&SIM->CLKDIV1) & SIM_CLKDIV1_OUTDIV1_MASK) >> SIM_CLKDIV1_OUTDIV1_SHIFT));
}

} /* extern "C" */
