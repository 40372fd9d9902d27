/*
 * QT21H6 register and field description: the one place where every register (offset, width, reset
 * value) and every field (bit, width, access kind) is written down. The device header builds its
 * per-field accessors from these lists, and the device model builds its register files, its access
 * rules and its trace names from the same lists, so a name means the same thing on both sides.
 *
 * Registers:  R(BLOCK, REG, OFFSET, WIDTH, RESET, COUNT)   COUNT > 1 for arrays with a 4-byte stride
 * Fields:     F(BLOCK, REG, FIELD, BIT, WIDTH, ACCESS)
 *   ACCESS  RW    read and write             RO    read only
 *           W1C   write 1 to clear           W1S   write 1 to set
 *           WO    write only (an action)     COR   read only, cleared by a read
 *           ONCE  the first write after reset takes effect, later ones are ignored
 *
 * BLOCK is the register record prefix (PORT and LPUART describe every instance of their record).
 * Only the registers and fields the system uses or the model needs are listed; anything else in a
 * block is reserved and reads as 0.
 */
#ifndef QT21H6_FIELDS_H
#define QT21H6_FIELDS_H

/* clang-format off */
#define QT21H6_SIM_REGISTERS(R) \
    R(SIM, SOPT1,   0x0000, 32, 0x00000000u, 1) \
    R(SIM, SOPT2,   0x1004, 32, 0x00000000u, 1) \
    R(SIM, SOPT4,   0x100C, 32, 0x00000000u, 1) \
    R(SIM, SOPT5,   0x1010, 32, 0x00000000u, 1) \
    R(SIM, SOPT7,   0x1018, 32, 0x00000000u, 1) \
    R(SIM, SCGC4,   0x1034, 32, 0x00000000u, 1) \
    R(SIM, SCGC5,   0x1038, 32, 0x00000000u, 1) \
    R(SIM, SCGC6,   0x103C, 32, 0x00000001u, 1) \
    R(SIM, CLKDIV1, 0x1044, 32, 0x10010000u, 1) \
    R(SIM, COPC,    0x1100, 32, 0x0000000Cu, 1)

#define QT21H6_SIM_FIELDS(F) \
    F(SIM, SOPT1,   OSC32KSEL,     18, 2, RW) \
    F(SIM, SOPT2,   TPMSRC,        24, 2, RW) \
    F(SIM, SOPT2,   LPUART0SRC,    26, 2, RW) \
    F(SIM, SOPT4,   TPM0CLKSEL,    24, 1, RW) \
    F(SIM, SOPT4,   TPM1CLKSEL,    25, 1, RW) \
    F(SIM, SOPT5,   LPUART0RXSRC,   2, 1, RW) \
    F(SIM, SOPT7,   ADC0TRGSEL,     0, 4, RW) \
    F(SIM, SOPT7,   ADC0PRETRGSEL,  4, 1, RW) \
    F(SIM, SOPT7,   ADC0ALTTRGEN,   7, 1, RW) \
    F(SIM, SCGC4,   I2C0,           6, 1, RW) \
    F(SIM, SCGC4,   CMP0,          19, 1, RW) \
    F(SIM, SCGC4,   VREF,          20, 1, RW) \
    F(SIM, SCGC4,   SPI0,          22, 1, RW) \
    F(SIM, SCGC5,   LPTMR,          0, 1, RW) \
    F(SIM, SCGC5,   PORTA,          9, 1, RW) \
    F(SIM, SCGC5,   PORTB,         10, 1, RW) \
    F(SIM, SCGC5,   LPUART0,       20, 1, RW) \
    F(SIM, SCGC6,   FTF,            0, 1, RW) \
    F(SIM, SCGC6,   TPM0,          24, 1, RW) \
    F(SIM, SCGC6,   TPM1,          25, 1, RW) \
    F(SIM, SCGC6,   ADC0,          27, 1, RW) \
    F(SIM, SCGC6,   RTC,           29, 1, RW) \
    F(SIM, CLKDIV1, OUTDIV4,       16, 3, RW) \
    F(SIM, CLKDIV1, OUTDIV1,       28, 4, RW) \
    F(SIM, COPC,    COPW,           0, 1, RW) \
    F(SIM, COPC,    COPCLKS,        1, 1, RW) \
    F(SIM, COPC,    COPT,           2, 2, RW)

#define QT21H6_SMC_REGISTERS(R) \
    R(SMC, PMPROT, 0x0, 8, 0x00u, 1)

#define QT21H6_SMC_FIELDS(F) \
    F(SMC, PMPROT, AVLLS, 1, 1, ONCE) \
    F(SMC, PMPROT, AVLP,  5, 1, ONCE)

#define QT21H6_MCG_REGISTERS(R) \
    R(MCG, C1, 0x00, 8, 0x40u, 1) \
    R(MCG, C2, 0x01, 8, 0x01u, 1) \
    R(MCG, S,  0x06, 8, 0x04u, 1) \
    R(MCG, SC, 0x08, 8, 0x00u, 1) \
    R(MCG, MC, 0x18, 8, 0x00u, 1)

#define QT21H6_MCG_FIELDS(F) \
    F(MCG, C1, IREFSTEN,  0, 1, RW) \
    F(MCG, C1, IRCLKEN,   1, 1, RW) \
    F(MCG, C1, CLKS,      6, 2, RW) \
    F(MCG, C2, IRCS,      0, 1, RW) \
    F(MCG, C2, EREFS0,    2, 1, RW) \
    F(MCG, C2, HGO0,      3, 1, RW) \
    F(MCG, C2, RANGE0,    4, 2, RW) \
    F(MCG, S,  OSCINIT0,  1, 1, RO) \
    F(MCG, S,  CLKST,     2, 2, RO) \
    F(MCG, SC, FCRDIV,    1, 3, RW) \
    F(MCG, MC, LIRC_DIV2, 0, 3, RW) \
    F(MCG, MC, HIRCEN,    7, 1, RW)

#define QT21H6_OSC_REGISTERS(R) \
    R(OSC, CR, 0x0, 8, 0x00u, 1)

#define QT21H6_OSC_FIELDS(F) \
    F(OSC, CR, SC16P,    0, 1, RW) \
    F(OSC, CR, SC8P,     1, 1, RW) \
    F(OSC, CR, SC4P,     2, 1, RW) \
    F(OSC, CR, SC2P,     3, 1, RW) \
    F(OSC, CR, EREFSTEN, 5, 1, RW) \
    F(OSC, CR, ERCLKEN,  7, 1, RW)

#define QT21H6_PORT_REGISTERS(R) \
    R(PORT, PCR,   0x00, 32, 0x00000000u, 32) \
    R(PORT, GPCLR, 0x80, 32, 0x00000000u, 1) \
    R(PORT, GPCHR, 0x84, 32, 0x00000000u, 1)

#define QT21H6_PORT_FIELDS(F) \
    F(PORT, PCR,   PS,    0, 1, RW) \
    F(PORT, PCR,   PE,    1, 1, RW) \
    F(PORT, PCR,   SRE,   2, 1, RW) \
    F(PORT, PCR,   PFE,   4, 1, RW) \
    F(PORT, PCR,   DSE,   6, 1, RW) \
    F(PORT, PCR,   MUX,   8, 3, RW) \
    F(PORT, PCR,   IRQC, 16, 4, RW) \
    F(PORT, PCR,   ISF,  24, 1, W1C) \
    F(PORT, GPCLR, GPWD,  0, 16, WO) \
    F(PORT, GPCLR, GPWE, 16, 16, WO) \
    F(PORT, GPCHR, GPWD,  0, 16, WO) \
    F(PORT, GPCHR, GPWE, 16, 16, WO)

#define QT21H6_LPUART_REGISTERS(R) \
    R(LPUART, BAUD, 0x0, 32, 0x0F000004u, 1) \
    R(LPUART, STAT, 0x4, 32, 0x00C00000u, 1) \
    R(LPUART, CTRL, 0x8, 32, 0x00000000u, 1) \
    R(LPUART, DATA, 0xC, 32, 0x00001000u, 1)

#define QT21H6_LPUART_FIELDS(F) \
    F(LPUART, BAUD, SBR,       0, 13, RW) \
    F(LPUART, BAUD, SBNS,     13, 1, RW) \
    F(LPUART, BAUD, BOTHEDGE, 17, 1, RW) \
    F(LPUART, BAUD, OSR,      24, 5, RW) \
    F(LPUART, BAUD, M10,      29, 1, RW) \
    F(LPUART, STAT, PF,       16, 1, W1C) \
    F(LPUART, STAT, FE,       17, 1, W1C) \
    F(LPUART, STAT, NF,       18, 1, W1C) \
    F(LPUART, STAT, OR,       19, 1, W1C) \
    F(LPUART, STAT, IDLE,     20, 1, W1C) \
    F(LPUART, STAT, RDRF,     21, 1, RO) \
    F(LPUART, STAT, TC,       22, 1, RO) \
    F(LPUART, STAT, TDRE,     23, 1, RO) \
    F(LPUART, CTRL, PT,        0, 1, RW) \
    F(LPUART, CTRL, PE,        1, 1, RW) \
    F(LPUART, CTRL, M,         4, 1, RW) \
    F(LPUART, CTRL, RE,       18, 1, RW) \
    F(LPUART, CTRL, TE,       19, 1, RW) \
    F(LPUART, DATA, RT,        0, 10, RW)

#define QT21H6_SysTick_REGISTERS(R) \
    R(SysTick, CTRL,  0x0, 32, 0x00000000u, 1) \
    R(SysTick, LOAD,  0x4, 32, 0x00000000u, 1) \
    R(SysTick, VAL,   0x8, 32, 0x00000000u, 1) \
    R(SysTick, CALIB, 0xC, 32, 0x00000000u, 1)

#define QT21H6_SysTick_FIELDS(F) \
    F(SysTick, CTRL, ENABLE,     0, 1, RW) \
    F(SysTick, CTRL, TICKINT,    1, 1, RW) \
    F(SysTick, CTRL, CLKSOURCE,  2, 1, RW) \
    F(SysTick, CTRL, COUNTFLAG, 16, 1, COR) \
    F(SysTick, LOAD, RELOAD,     0, 24, RW) \
    F(SysTick, VAL,  CURRENT,    0, 24, RW)

#define QT21H6_SCB_REGISTERS(R) \
    R(SCB, CPUID, 0x00, 32, 0x410CC601u, 1) \
    R(SCB, ICSR,  0x04, 32, 0x00000000u, 1) \
    R(SCB, VTOR,  0x08, 32, 0x00000000u, 1) \
    R(SCB, AIRCR, 0x0C, 32, 0xFA050000u, 1) \
    R(SCB, SCR,   0x10, 32, 0x00000000u, 1) \
    R(SCB, CCR,   0x14, 32, 0x00000208u, 1) \
    R(SCB, SHP,   0x1C, 32, 0x00000000u, 2) \
    R(SCB, SHCSR, 0x24, 32, 0x00000000u, 1)

#define QT21H6_SCB_FIELDS(F) \
    F(SCB, CPUID, PARTNO,       0, 32, RO) \
    F(SCB, CCR,   UNALIGN_TRP,  3, 1, RO) \
    F(SCB, CCR,   STKALIGN,     9, 1, RO) \
    F(SCB, ICSR,  VECTACTIVE,   0, 6, RO) \
    F(SCB, ICSR,  PENDSTCLR,   25, 1, WO) \
    F(SCB, ICSR,  PENDSTSET,   26, 1, W1S) \
    F(SCB, ICSR,  PENDSVCLR,   27, 1, WO) \
    F(SCB, ICSR,  PENDSVSET,   28, 1, W1S) \
    F(SCB, ICSR,  NMIPENDSET,  31, 1, W1S) \
    F(SCB, VTOR,  TBLOFF,       7, 25, RW) \
    F(SCB, AIRCR, SYSRESETREQ,  2, 1, WO) \
    F(SCB, AIRCR, VECTKEY,     16, 16, RO) \
    F(SCB, SHP,   PRI_2,       22, 2, RW) \
    F(SCB, SHP,   PRI_3,       30, 2, RW)

#define QT21H6_NVIC_REGISTERS(R) \
    R(NVIC, ISER, 0x000, 32, 0x00000000u, 1) \
    R(NVIC, ICER, 0x080, 32, 0x00000000u, 1) \
    R(NVIC, ISPR, 0x100, 32, 0x00000000u, 1) \
    R(NVIC, ICPR, 0x180, 32, 0x00000000u, 1) \
    R(NVIC, IP,   0x300, 32, 0x00000000u, 8)

#define QT21H6_NVIC_FIELDS(F) \
    F(NVIC, ISER, SETENA,  0, 32, W1S) \
    F(NVIC, ICER, CLRENA,  0, 32, W1C) \
    F(NVIC, ISPR, SETPEND, 0, 32, W1S) \
    F(NVIC, ICPR, CLRPEND, 0, 32, W1C) \
    F(NVIC, IP,   PRI_0,   6, 2, RW) \
    F(NVIC, IP,   PRI_1,  14, 2, RW) \
    F(NVIC, IP,   PRI_2,  22, 2, RW) \
    F(NVIC, IP,   PRI_3,  30, 2, RW)

/* Every block of the description, and every register and field through them, for users that walk
 * the whole description: B(BLOCK, X) for each block, X passed on. */
#define QT21H6_BLOCKS(B, X) \
    B(SIM, X) B(SMC, X) B(MCG, X) B(OSC, X) B(PORT, X) B(LPUART, X) B(SysTick, X) B(SCB, X) B(NVIC, X)

#define QT21H6_BLOCK_REGISTERS(BLOCK, R) QT21H6_##BLOCK##_REGISTERS(R)
#define QT21H6_BLOCK_FIELDS(BLOCK, F) QT21H6_##BLOCK##_FIELDS(F)
#define QT21H6_REGISTERS(R) QT21H6_BLOCKS(QT21H6_BLOCK_REGISTERS, R)
#define QT21H6_FIELDS(F) QT21H6_BLOCKS(QT21H6_BLOCK_FIELDS, F)
/* clang-format on */

#endif /* QT21H6_FIELDS_H */
