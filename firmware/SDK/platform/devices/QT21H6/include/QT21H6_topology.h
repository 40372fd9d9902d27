/*
 * QT21H6 topology: the one place where the memory map, the peripheral instances and the exception
 * and interrupt list are written down. The device header's interrupt numbers and base addresses,
 * the start-up's vector table and weak handler aliases, and the device model's wiring, memory map
 * and exception names are all built from these lists.
 *
 * Memory:      M(NAME, BASE, SIZE)
 * Instances:   I(NAME, BLOCK, BASE, SIZE, GATE, IRQ)
 *              BLOCK the register record prefix of the field table, GATE the SIM clock-gate field
 *              (NONE: always clocked), IRQ the interrupt's name stem (NONE: no interrupt).
 * Vectors:     E(WORD, IRQN, HANDLER)  a system exception at vector word WORD: IRQN_IRQn = WORD - 16,
 *                                      handler HANDLER_Handler
 *              V(WORD)                 a reserved word, 0
 *              Q(NAME, IRQ)            device interrupt IRQ: NAME_IRQn, handler NAME_IRQHandler,
 *                                      vector word IRQ + 16
 * Words 0 (initial stack pointer) and 1 (Reset_Handler) belong to the start-up itself.
 * Pins:        P(SIGNAL, PORT, PIN, MUX)  SIGNAL is on pin PIN of PORT while its PCR.MUX is MUX
 */
#ifndef QT21H6_TOPOLOGY_H
#define QT21H6_TOPOLOGY_H

/* clang-format off */
#define QT21H6_MEMORY(M) \
    M(FLASH,       0x00000000u, 0x00008000u) \
    M(SRAM,        0x1FFFFE00u, 0x00000800u) \
    M(PERIPHERALS, 0x40000000u, 0x00080000u) \
    M(BME,         0x44000000u, 0x1C000000u) \
    M(PPB,         0xE0000000u, 0x00100000u)

#define QT21H6_INSTANCES(I) \
    I(SIM,     SIM,     0x40047000u, 0x2000u, NONE,            NONE) \
    I(PORTA,   PORT,    0x40049000u, 0x1000u, SIM_SCGC5_PORTA,   PORTA) \
    I(PORTB,   PORT,    0x4004A000u, 0x1000u, SIM_SCGC5_PORTB,   PORTB) \
    I(LPUART0, LPUART,  0x40054000u, 0x1000u, SIM_SCGC5_LPUART0, LPUART0) \
    I(MCG,     MCG,     0x40064000u, 0x1000u, NONE,            NONE) \
    I(OSC,     OSC,     0x40065000u, 0x1000u, NONE,            NONE) \
    I(SMC,     SMC,     0x4007E000u, 0x1000u, NONE,            NONE) \
    I(SysTick, SysTick, 0xE000E010u, 0x0010u, NONE,            NONE) \
    I(NVIC,    NVIC,    0xE000E100u, 0x0320u, NONE,            NONE) \
    I(SCB,     SCB,     0xE000ED00u, 0x0028u, NONE,            NONE)

#define QT21H6_SYSTEM_VECTORS(E, V) \
    E(2, NonMaskableInt, NMI) \
    E(3, HardFault, HardFault) \
    V(4) V(5) V(6) V(7) V(8) V(9) V(10) \
    E(11, SVCall, SVC) \
    V(12) V(13) \
    E(14, PendSV, PendSV) \
    E(15, SysTick, SysTick)

#define QT21H6_INTERRUPTS(Q) \
    Q(Reserved16, 0)  Q(Reserved17, 1)  Q(Reserved18, 2)   Q(Reserved19, 3) \
    Q(Reserved20, 4)  Q(FTFA, 5)        Q(PMC, 6)          Q(LLWU, 7) \
    Q(I2C0, 8)        Q(Reserved25, 9)  Q(SPI0, 10)        Q(Reserved27, 11) \
    Q(LPUART0, 12)    Q(Reserved29, 13) Q(Reserved30, 14)  Q(ADC0, 15) \
    Q(CMP0, 16)       Q(TPM0, 17)       Q(TPM1, 18)        Q(Reserved35, 19) \
    Q(RTC, 20)        Q(RTC_Seconds, 21) Q(Reserved38, 22) Q(Reserved39, 23) \
    Q(Reserved40, 24) Q(Reserved41, 25) Q(Reserved42, 26)  Q(Reserved43, 27) \
    Q(LPTMR0, 28)     Q(Reserved45, 29) Q(PORTA, 30)       Q(PORTB, 31)
#define QT21H6_PIN_FUNCTIONS(P) \
    P(LPUART0_TX, PORTB, 1, 2) \
    P(LPUART0_RX, PORTB, 2, 2)
/* clang-format on */

/* The vector table has 48 words, in the order the lists give them. */
#define QT21H6_VECTOR_COUNT 48
#define QT21H6_WORD_OF_SYSTEM(WORD, IRQN, HANDLER) WORD,
#define QT21H6_WORD_OF_RESERVED(WORD) WORD,
#define QT21H6_WORD_OF_IRQ(NAME, IRQ) (IRQ) + 16,
constexpr int QT21H6_kVectorWords[] = {
    0, 1, QT21H6_SYSTEM_VECTORS(QT21H6_WORD_OF_SYSTEM, QT21H6_WORD_OF_RESERVED) QT21H6_INTERRUPTS(QT21H6_WORD_OF_IRQ)};
#undef QT21H6_WORD_OF_IRQ
#undef QT21H6_WORD_OF_RESERVED
#undef QT21H6_WORD_OF_SYSTEM
constexpr bool QT21H6_VectorWordsInOrder()
{
    for (int i = 0; i < QT21H6_VECTOR_COUNT; ++i) {
        if (QT21H6_kVectorWords[i] != i) {
            return false;
        }
    }
    return sizeof(QT21H6_kVectorWords) / sizeof(QT21H6_kVectorWords[0]) == QT21H6_VECTOR_COUNT;
}
static_assert(QT21H6_VectorWordsInOrder(), "the vector lists give every word once, in order");

#endif /* QT21H6_TOPOLOGY_H */
