/*
 * QT21H6 device header: register records, base addresses, the register access primitives, the
 * bit-manipulation engine (BME) access forms, the per-field accessors and the core names used by the
 * firmware.
 *
 * All register traffic goes through the primitives below. On the chip each is one volatile access
 * (decorated for BFI and UBFX). In the host build the register block pointers keep the chip's
 * addresses and are never dereferenced: the primitives hand address, width and value to the device
 * model's bus, which sees exactly the accesses the chip would see.
 */
#ifndef QT21H6_H
#define QT21H6_H

#include <stddef.h>
#include <stdint.h>

#include "QT21H6_fields.h"
#include "QT21H6_topology.h"

/* ---------------------------------------------------------------------------------------------
 * Interrupt numbers
 * ------------------------------------------------------------------------------------------- */
#define QT21H6_SYSTEM_IRQN(WORD, IRQN, HANDLER) IRQN##_IRQn = (WORD)-16,
#define QT21H6_RESERVED_IRQN(WORD)
#define QT21H6_DEVICE_IRQN(NAME, IRQ) NAME##_IRQn = (IRQ),
typedef enum IRQn : int8_t {
    QT21H6_SYSTEM_VECTORS(QT21H6_SYSTEM_IRQN, QT21H6_RESERVED_IRQN) QT21H6_INTERRUPTS(QT21H6_DEVICE_IRQN)
} IRQn_Type;
#undef QT21H6_DEVICE_IRQN
#undef QT21H6_RESERVED_IRQN
#undef QT21H6_SYSTEM_IRQN

#define __NVIC_PRIO_BITS 2

/* ---------------------------------------------------------------------------------------------
 * Register records: member offset equals hardware offset.
 * ------------------------------------------------------------------------------------------- */
typedef struct {
    volatile uint32_t SOPT1;
    uint8_t RESERVED_0[4096];
    volatile uint32_t SOPT2;
    uint8_t RESERVED_1[4];
    volatile uint32_t SOPT4;
    volatile uint32_t SOPT5;
    uint8_t RESERVED_2[4];
    volatile uint32_t SOPT7;
    uint8_t RESERVED_3[24];
    volatile uint32_t SCGC4;
    volatile uint32_t SCGC5;
    volatile uint32_t SCGC6;
    uint8_t RESERVED_4[4];
    volatile uint32_t CLKDIV1;
    uint8_t RESERVED_5[184];
    volatile uint32_t COPC;
} SIM_Type;

typedef struct {
    volatile uint8_t PMPROT;
} SMC_Type;

typedef struct {
    volatile uint8_t C1;
    volatile uint8_t C2;
    uint8_t RESERVED_0[4];
    volatile const uint8_t S;
    uint8_t RESERVED_1[1];
    volatile uint8_t SC;
    uint8_t RESERVED_2[15];
    volatile uint8_t MC;
} MCG_Type;

typedef struct {
    volatile uint8_t CR;
} OSC_Type;

typedef struct {
    volatile uint32_t PCR[32];
    volatile uint32_t GPCLR;
    volatile uint32_t GPCHR;
} PORT_Type;

typedef struct {
    volatile uint32_t BAUD;
    volatile uint32_t STAT;
    volatile uint32_t CTRL;
    volatile uint32_t DATA;
} LPUART_Type;

typedef struct {
    volatile uint32_t CTRL;
    volatile uint32_t LOAD;
    volatile uint32_t VAL;
    volatile const uint32_t CALIB;
} SysTick_Type;

typedef struct {
    volatile const uint32_t CPUID;
    volatile uint32_t ICSR;
    volatile uint32_t VTOR;
    volatile uint32_t AIRCR;
    volatile uint32_t SCR;
    volatile const uint32_t CCR;
    uint32_t RESERVED_0;
    volatile uint32_t SHP[2];
    volatile uint32_t SHCSR;
} SCB_Type;

typedef struct {
    volatile uint32_t ISER[1];
    uint32_t RESERVED_0[31];
    volatile uint32_t ICER[1];
    uint32_t RESERVED_1[31];
    volatile uint32_t ISPR[1];
    uint32_t RESERVED_2[31];
    volatile uint32_t ICPR[1];
    uint32_t RESERVED_3[95];
    volatile uint32_t IP[8];
} NVIC_Type;

/* Flash configuration field, read by the device at reset (16 bytes at 0x400). */
typedef struct {
    volatile const uint8_t BACKKEY3;
    volatile const uint8_t BACKKEY2;
    volatile const uint8_t BACKKEY1;
    volatile const uint8_t BACKKEY0;
    volatile const uint8_t BACKKEY7;
    volatile const uint8_t BACKKEY6;
    volatile const uint8_t BACKKEY5;
    volatile const uint8_t BACKKEY4;
    volatile const uint8_t FPROT3;
    volatile const uint8_t FPROT2;
    volatile const uint8_t FPROT1;
    volatile const uint8_t FPROT0;
    volatile const uint8_t FSEC;
    volatile const uint8_t FOPT;
    uint8_t RESERVED_0[2];
} NV_Type;

/* Each record's members sit at the offsets the register description gives. */
#define QT21H6_CHECK_OFFSET(BLOCK, REG, OFFSET, WIDTH, RESET, COUNT)                                                   \
    static_assert(offsetof(BLOCK##_Type, REG) == (OFFSET), #BLOCK "." #REG " offset");
QT21H6_REGISTERS(QT21H6_CHECK_OFFSET)
#undef QT21H6_CHECK_OFFSET
static_assert(sizeof(NV_Type) == 16, "flash configuration field size");
static_assert(offsetof(NV_Type, FSEC) == 12 && offsetof(NV_Type, FOPT) == 13, "NV layout");

/* ---------------------------------------------------------------------------------------------
 * Base addresses
 * ------------------------------------------------------------------------------------------- */
#define QT21H6_BASE_CONSTANT(NAME, BLOCK, BASE, SIZE, GATE, IRQ) constexpr uint32_t NAME##_BASE = (BASE);
QT21H6_INSTANCES(QT21H6_BASE_CONSTANT)
#undef QT21H6_BASE_CONSTANT
#define FTFA_FlashConfig_BASE (0x00000400u)

#define SIM ((SIM_Type*)SIM_BASE)
#define SMC ((SMC_Type*)SMC_BASE)
#define MCG ((MCG_Type*)MCG_BASE)
#define OSC ((OSC_Type*)OSC_BASE)
#define PORTA ((PORT_Type*)PORTA_BASE)
#define PORTB ((PORT_Type*)PORTB_BASE)
#define LPUART0 ((LPUART_Type*)LPUART0_BASE)
#define SysTick ((SysTick_Type*)SysTick_BASE)
#define NVIC ((NVIC_Type*)NVIC_BASE)
#define SCB ((SCB_Type*)SCB_BASE)
#define FTFA_FlashConfig ((NV_Type*)FTFA_FlashConfig_BASE)

#define LPUART_INSTANCE_COUNT (1u)
#define ADC_INSTANCE_COUNT (1u)
#define TPM_INSTANCE_COUNT (2u)
/* SysTick can count an external reference: the core clock divided by 16. */
#define ZMT_FEATURE_SYSTICK_HAS_EXT_REF (1)
#define ZMT_FEATURE_SYSTICK_EXT_REF_CORE_DIV (16u)
#define LPUART_BASE_PTRS                                                                                               \
    {                                                                                                                  \
        LPUART0                                                                                                        \
    }
#define PORT_BASE_PTRS                                                                                                 \
    {                                                                                                                  \
        PORTA, PORTB                                                                                                   \
    }

/* ---------------------------------------------------------------------------------------------
 * Bit-manipulation engine: a BFI store or UBFX load goes to the register address decorated with
 * the operation, the field's lowest bit and its width. The decoration keeps only the low 19
 * address bits of the register, so it serves the peripheral blocks, never SysTick or SCB.
 * ------------------------------------------------------------------------------------------- */
#define BME_BFI_MASK(BIT, WIDTH)                                                                                       \
    ((uint32_t)(1u << 28) | (uint32_t)((uint32_t)(BIT) << 23) | (uint32_t)(((uint32_t)(WIDTH)-1u) << 19))
#define BME_UBFX_MASK(BIT, WIDTH)                                                                                      \
    ((uint32_t)(1u << 28) | (uint32_t)((uint32_t)(BIT) << 23) | (uint32_t)(((uint32_t)(WIDTH)-1u) << 19))
#define BME_ADDRESS_MASK (0x0007FFFFu)
#define BME_PERIPHERAL_BASE (0x40000000u)

static inline uint32_t BME_Address(volatile const void* reg, uint32_t mask)
{
    return (BME_PERIPHERAL_BASE | ((uint32_t)(uintptr_t)reg & BME_ADDRESS_MASK)) | mask;
}

/* ---------------------------------------------------------------------------------------------
 * Access primitives. Each takes the address of a register member (`&base->SOPT2`).
 * ------------------------------------------------------------------------------------------- */
#if MULCON_HOST
#ifdef __cplusplus
extern "C" {
#endif
/* Supplied by the device model: one bus transaction each, and the core's PRIMASK. */
uint32_t mulcon_host_read(uint32_t address, uint32_t width);
void mulcon_host_write(uint32_t address, uint32_t width, uint32_t value);
void mulcon_host_set_primask(uint32_t masked);
#ifdef __cplusplus
}
#endif

static inline uint32_t QT21H6_Address(volatile const void* reg)
{
    return (uint32_t)(uintptr_t)reg;
}
static inline uint8_t REG_READ8(volatile const uint8_t* reg)
{
    return (uint8_t)mulcon_host_read(QT21H6_Address(reg), 8);
}
static inline void REG_WRITE8(volatile uint8_t* reg, uint8_t value)
{
    mulcon_host_write(QT21H6_Address(reg), 8, value);
}
static inline uint32_t REG_READ32(volatile const uint32_t* reg)
{
    return mulcon_host_read(QT21H6_Address(reg), 32);
}
static inline void REG_WRITE32(volatile uint32_t* reg, uint32_t value)
{
    mulcon_host_write(QT21H6_Address(reg), 32, value);
}
static inline void BME_BFI8(volatile uint8_t* reg, uint32_t bit, uint32_t width, uint8_t value)
{
    mulcon_host_write(BME_Address(reg, BME_BFI_MASK(bit, width)), 8, (uint8_t)(value << bit));
}
static inline uint8_t BME_UBFX8(volatile const uint8_t* reg, uint32_t bit, uint32_t width)
{
    return (uint8_t)mulcon_host_read(BME_Address(reg, BME_UBFX_MASK(bit, width)), 8);
}
static inline void BME_BFI32(volatile uint32_t* reg, uint32_t bit, uint32_t width, uint32_t value)
{
    mulcon_host_write(BME_Address(reg, BME_BFI_MASK(bit, width)), 32, value << bit);
}
static inline uint32_t BME_UBFX32(volatile const uint32_t* reg, uint32_t bit, uint32_t width)
{
    return mulcon_host_read(BME_Address(reg, BME_UBFX_MASK(bit, width)), 32);
}
static inline void __disable_irq(void)
{
    mulcon_host_set_primask(1);
}
static inline void __enable_irq(void)
{
    mulcon_host_set_primask(0);
}
#else
static inline uint8_t REG_READ8(volatile const uint8_t* reg)
{
    return *reg;
}
static inline void REG_WRITE8(volatile uint8_t* reg, uint8_t value)
{
    *reg = value;
}
static inline uint32_t REG_READ32(volatile const uint32_t* reg)
{
    return *reg;
}
static inline void REG_WRITE32(volatile uint32_t* reg, uint32_t value)
{
    *reg = value;
}
static inline void BME_BFI8(volatile uint8_t* reg, uint32_t bit, uint32_t width, uint8_t value)
{
    *(volatile uint8_t*)(uintptr_t)BME_Address(reg, BME_BFI_MASK(bit, width)) = (uint8_t)(value << bit);
}
static inline uint8_t BME_UBFX8(volatile const uint8_t* reg, uint32_t bit, uint32_t width)
{
    return *(volatile const uint8_t*)(uintptr_t)BME_Address(reg, BME_UBFX_MASK(bit, width));
}
static inline void BME_BFI32(volatile uint32_t* reg, uint32_t bit, uint32_t width, uint32_t value)
{
    *(volatile uint32_t*)(uintptr_t)BME_Address(reg, BME_BFI_MASK(bit, width)) = value << bit;
}
static inline uint32_t BME_UBFX32(volatile const uint32_t* reg, uint32_t bit, uint32_t width)
{
    return *(volatile const uint32_t*)(uintptr_t)BME_Address(reg, BME_UBFX_MASK(bit, width));
}
static inline void __disable_irq(void)
{
    __asm volatile("cpsid i" ::: "memory");
}
static inline void __enable_irq(void)
{
    __asm volatile("cpsie i" ::: "memory");
}
#endif

/* ---------------------------------------------------------------------------------------------
 * Per-field names and accessors, built from the field description:
 *   <BLOCK>_<REG>_<FIELD>_SHIFT / _WIDTH / _MASK
 *   <BLOCK>_BWR_<REG>_<FIELD>(base, value)   BFI store   (<BLOCK>_BWR_<REG>_<FIELD>(base, n, value)
 *   <BLOCK>_BRD_<REG>_<FIELD>(base)          UBFX load    and (base, n) for register arrays)
 * ------------------------------------------------------------------------------------------- */
#define QT21H6_FIELD_CONSTANTS(BLOCK, REG, FIELD, BIT, WIDTH, ACCESS)                                                  \
    constexpr uint32_t BLOCK##_##REG##_##FIELD##_SHIFT = (BIT);                                                        \
    constexpr uint32_t BLOCK##_##REG##_##FIELD##_WIDTH = (WIDTH);                                                      \
    constexpr uint32_t BLOCK##_##REG##_##FIELD##_MASK = (uint32_t)((((uint64_t)1 << (WIDTH)) - 1u) << (BIT));
QT21H6_FIELDS(QT21H6_FIELD_CONSTANTS)
#undef QT21H6_FIELD_CONSTANTS

/* BME accessors exist for the peripheral blocks only. The block name is pasted at the first
 * expansion, since the block names are also the base-pointer macros. */
#define QT21H6_BME_ACCESSORS(TYPE, WRITER, READER, NAME, BITS, MEMBER, ACCESS)                                         \
    QT21H6_BME_WRITER_##ACCESS(TYPE, WRITER, NAME, BITS, MEMBER) static inline uint32_t READER(TYPE* base)             \
    {                                                                                                                  \
        return BME_UBFX##BITS(&base->MEMBER, NAME##_SHIFT, NAME##_WIDTH);                                              \
    }
#define QT21H6_BME_WRITER_RW(TYPE, WRITER, NAME, BITS, MEMBER)                                                         \
    static inline void WRITER(TYPE* base, uint32_t value)                                                              \
    {                                                                                                                  \
        BME_BFI##BITS(&base->MEMBER, NAME##_SHIFT, NAME##_WIDTH, (uint##BITS##_t)value);                               \
    }
#define QT21H6_BME_WRITER_W1C QT21H6_BME_WRITER_RW
#define QT21H6_BME_WRITER_W1S QT21H6_BME_WRITER_RW
#define QT21H6_BME_WRITER_WO QT21H6_BME_WRITER_RW
#define QT21H6_BME_WRITER_ONCE QT21H6_BME_WRITER_RW
#define QT21H6_BME_WRITER_RO(TYPE, WRITER, NAME, BITS, MEMBER)
#define QT21H6_BME_WRITER_COR QT21H6_BME_WRITER_RO
#define QT21H6_BME32(BLOCK, REG, FIELD, BIT, WIDTH, ACCESS)                                                            \
    QT21H6_BME_ACCESSORS(BLOCK##_Type, BLOCK##_BWR_##REG##_##FIELD, BLOCK##_BRD_##REG##_##FIELD,                       \
                         BLOCK##_##REG##_##FIELD, 32, REG, ACCESS)
#define QT21H6_BME8(BLOCK, REG, FIELD, BIT, WIDTH, ACCESS)                                                             \
    QT21H6_BME_ACCESSORS(BLOCK##_Type, BLOCK##_BWR_##REG##_##FIELD, BLOCK##_BRD_##REG##_##FIELD,                       \
                         BLOCK##_##REG##_##FIELD, 8, REG, ACCESS)
/* In PORT only the PCR array is accessed through the engine; its accessors take the pin number. */
#define QT21H6_BME_PORT(BLOCK, REG, FIELD, BIT, WIDTH, ACCESS) QT21H6_BME_PORT_##REG(FIELD)
#define QT21H6_BME_PORT_PCR(FIELD)                                                                                     \
    static inline void PORT_BWR_PCR_##FIELD(PORT_Type* base, uint32_t n, uint32_t value)                               \
    {                                                                                                                  \
        BME_BFI32(&base->PCR[n], PORT_PCR_##FIELD##_SHIFT, PORT_PCR_##FIELD##_WIDTH, value);                           \
    }                                                                                                                  \
    static inline uint32_t PORT_BRD_PCR_##FIELD(PORT_Type* base, uint32_t n)                                           \
    {                                                                                                                  \
        return BME_UBFX32(&base->PCR[n], PORT_PCR_##FIELD##_SHIFT, PORT_PCR_##FIELD##_WIDTH);                          \
    }
#define QT21H6_BME_PORT_GPCLR(FIELD)
#define QT21H6_BME_PORT_GPCHR(FIELD)
QT21H6_SIM_FIELDS(QT21H6_BME32)
QT21H6_SMC_FIELDS(QT21H6_BME8)
QT21H6_MCG_FIELDS(QT21H6_BME8)
QT21H6_OSC_FIELDS(QT21H6_BME8)
QT21H6_LPUART_FIELDS(QT21H6_BME32)
QT21H6_PORT_FIELDS(QT21H6_BME_PORT)
#undef QT21H6_BME_PORT_GPCHR
#undef QT21H6_BME_PORT_GPCLR
#undef QT21H6_BME_PORT_PCR
#undef QT21H6_BME_PORT
#undef QT21H6_BME8
#undef QT21H6_BME32
#undef QT21H6_BME_WRITER_COR
#undef QT21H6_BME_WRITER_RO
#undef QT21H6_BME_WRITER_ONCE
#undef QT21H6_BME_WRITER_WO
#undef QT21H6_BME_WRITER_W1S
#undef QT21H6_BME_WRITER_W1C
#undef QT21H6_BME_WRITER_RW
#undef QT21H6_BME_ACCESSORS

#endif /* QT21H6_H */
