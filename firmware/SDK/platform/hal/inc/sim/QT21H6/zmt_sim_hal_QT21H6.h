/*
 * zmt_sim_hal_QT21H6 — system integration module: clock gates, clock and signal selections and the
 * clock dividers.
 *
 * Every field access is one 32-bit BFI store or UBFX load, so a field update cannot be torn by an
 * interrupt and needs no masking; CLKDIV1 alone is written plainly, as a whole.
 */
#ifndef ZMT_SIM_HAL_QT21H6_H
#define ZMT_SIM_HAL_QT21H6_H

#include <stdbool.h>
#include <stdint.h>

#include "QT21H6.h"

/* A clock gate name codes its register and bit: ((SCGCx - 1) * 32) + bit. */
#define ZMT_SIM_SCGC_BIT(SCGCx, n) ((((uint32_t)(SCGCx)-1u) << 5) + (uint32_t)(n))
/* The gate register of a name: SCGC4 plus ((name >> 5) - 3) registers. */
#define SIM_SCGC_BIT_REG(base, name)                                                                                   \
    ((volatile uint32_t*)((uintptr_t) & (base)->SCGC4 + ((((uint32_t)(name) >> 5) - 3u) << 2)))
/* The gate bit of a name within its register. */
#define SIM_SCGC_BIT_SHIFT(name) ((uint32_t)(name)&0x1Fu)

typedef enum : uint8_t {
    kSimClockGateI2c0 = ZMT_SIM_SCGC_BIT(4, SIM_SCGC4_I2C0_SHIFT),
    kSimClockGateCmp0 = ZMT_SIM_SCGC_BIT(4, SIM_SCGC4_CMP0_SHIFT),
    kSimClockGateVref0 = ZMT_SIM_SCGC_BIT(4, SIM_SCGC4_VREF_SHIFT),
    kSimClockGateSpi0 = ZMT_SIM_SCGC_BIT(4, SIM_SCGC4_SPI0_SHIFT),
    kSimClockGateLptmr0 = ZMT_SIM_SCGC_BIT(5, SIM_SCGC5_LPTMR_SHIFT),
    kSimClockGatePortA = ZMT_SIM_SCGC_BIT(5, SIM_SCGC5_PORTA_SHIFT),
    kSimClockGatePortB = ZMT_SIM_SCGC_BIT(5, SIM_SCGC5_PORTB_SHIFT),
    kSimClockGateLpuart0 = ZMT_SIM_SCGC_BIT(5, SIM_SCGC5_LPUART0_SHIFT),
    kSimClockGateFtf0 = ZMT_SIM_SCGC_BIT(6, SIM_SCGC6_FTF_SHIFT),
    kSimClockGateTpm0 = ZMT_SIM_SCGC_BIT(6, SIM_SCGC6_TPM0_SHIFT),
    kSimClockGateTpm1 = ZMT_SIM_SCGC_BIT(6, SIM_SCGC6_TPM1_SHIFT),
    kSimClockGateAdc0 = ZMT_SIM_SCGC_BIT(6, SIM_SCGC6_ADC0_SHIFT),
    kSimClockGateRtc0 = ZMT_SIM_SCGC_BIT(6, SIM_SCGC6_RTC_SHIFT)
} sim_clock_gate_name_t;

/* Codes of SOPT2.LPUART0SRC. */
typedef enum : uint8_t {
    kClockLpuartSrcNone = 0u,
    kClockLpuartSrcIrc48M = 1u,
    kClockLpuartSrcOsc0erClk = 2u,
    kClockLpuartSrcMcgIrClk = 3u
} clock_lpuart_src_t;

/* Codes of SOPT4.TPM0CLKSEL and SOPT4.TPM1CLKSEL. */
typedef enum : uint8_t { kSimTpmClkSel0 = 0u, kSimTpmClkSel1 = 1u } sim_tpm_clk_sel_t;

/* Codes of SOPT5.LPUART0RXSRC. */
typedef enum : uint8_t { kSimLpuartRxsrcPin = 0u, kSimLpuartRxsrcCmp0 = 1u } sim_lpuart_rxsrc_t;

/* Codes of SOPT7.ADC0PRETRGSEL. */
typedef enum : uint8_t { kSimAdcPretrgselA = 0u, kSimAdcPretrgselB = 1u } sim_adc_pretrg_sel_t;

/* Codes of SOPT7.ADC0TRGSEL. */
typedef enum : uint8_t {
    kSimAdcTrgselExt = 0u,
    kSimAdcTrgSelHighSpeedComp0 = 1u,
    kSimAdcTrgSelTpm0 = 8u,
    kSimAdcTrgSelTpm1 = 9u,
    kSimAdcTrgSelRtcAlarm = 12u,
    kSimAdcTrgSelRtcSec = 13u,
    kSimAdcTrgSelLptimer = 14u
} sim_adc_trg_sel_t;

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Field accessors ---------------------------------------------------------------------- */

/* Switches one peripheral clock on; the other gate bits are untouched. */
static inline void SIM_HAL_EnableClock(SIM_Type* base, sim_clock_gate_name_t name)
{
    BME_BFI32(SIM_SCGC_BIT_REG(base, name), SIM_SCGC_BIT_SHIFT(name), 1u, 1u);
}

/* SOPT2.LPUART0SRC. The device has one LPUART: every instance number addresses LPUART0's field. */
static inline void CLOCK_HAL_SetLpuartSrc(SIM_Type* base, uint32_t instance, clock_lpuart_src_t setting)
{
    (void)instance;
    SIM_BWR_SOPT2_LPUART0SRC(base, setting);
}

static inline clock_lpuart_src_t CLOCK_HAL_GetLpuartSrc(SIM_Type* base, uint32_t instance)
{
    (void)instance;
    return (clock_lpuart_src_t)SIM_BRD_SOPT2_LPUART0SRC(base);
}

/* SOPT5.LPUART0RXSRC, for LPUART0 whatever the instance number. */
static inline void SIM_HAL_SetLpuartRxSrcMode(SIM_Type* base, uint32_t instance, sim_lpuart_rxsrc_t select)
{
    (void)instance;
    SIM_BWR_SOPT5_LPUART0RXSRC(base, select);
}

/* CLKDIV1.OUTDIV1: core clock = MCGOUTCLK / (OUTDIV1 + 1). */
static inline uint8_t CLOCK_HAL_GetOutDiv1(SIM_Type* base)
{
    return (uint8_t)SIM_BRD_CLKDIV1_OUTDIV1(base);
}

/* CLKDIV1.OUTDIV4: bus and flash clock divider. */
static inline uint8_t CLOCK_HAL_GetOutDiv4(SIM_Type* base)
{
    return (uint8_t)SIM_BRD_CLKDIV1_OUTDIV4(base);
}

/* SOPT7: ADC0 alternate trigger enable, pre-trigger select and trigger select. */
static inline void SIM_HAL_SetAdcAltTrigCmd(SIM_Type* base, bool enable)
{
    SIM_BWR_SOPT7_ADC0ALTTRGEN(base, enable);
}

static inline void SIM_HAL_SetAdcPreTrigSelMode(SIM_Type* base, sim_adc_pretrg_sel_t select)
{
    SIM_BWR_SOPT7_ADC0PRETRGSEL(base, select);
}

static inline void SIM_HAL_SetAdcTrigSelMode(SIM_Type* base, sim_adc_trg_sel_t select)
{
    SIM_BWR_SOPT7_ADC0TRGSEL(base, select);
}

/* SOPT4: external clock pin of TPM0 and TPM1. */
static inline void SIM_HAL_SetTpm0ClkPinSel(SIM_Type* base, sim_tpm_clk_sel_t select)
{
    SIM_BWR_SOPT4_TPM0CLKSEL(base, select);
}

static inline void SIM_HAL_SetTpm1ClkPinSel(SIM_Type* base, sim_tpm_clk_sel_t select)
{
    SIM_BWR_SOPT4_TPM1CLKSEL(base, select);
}

static inline sim_tpm_clk_sel_t SIM_HAL_GetTpm0ClkPinSel(SIM_Type* base)
{
    return (sim_tpm_clk_sel_t)SIM_BRD_SOPT4_TPM0CLKSEL(base);
}

static inline sim_tpm_clk_sel_t SIM_HAL_GetTpm1ClkPinSel(SIM_Type* base)
{
    return (sim_tpm_clk_sel_t)SIM_BRD_SOPT4_TPM1CLKSEL(base);
}

/* ---- Out-of-line functions ---------------------------------------------------------------- */

/* Writes CLKDIV1 as a whole from OUTDIV1 and OUTDIV4; the device has no OUTDIV2 or OUTDIV3, so
 * those arguments are ignored and every other bit becomes 0. */
void CLOCK_HAL_SetOutDiv(SIM_Type* base, uint8_t outdiv1, uint8_t outdiv2, uint8_t outdiv3, uint8_t outdiv4);

/* Reads OUTDIV1 and OUTDIV4; OUTDIV2 and OUTDIV3 read as 0. */
void CLOCK_HAL_GetOutDiv(SIM_Type* base, uint8_t* outdiv1, uint8_t* outdiv2, uint8_t* outdiv3, uint8_t* outdiv4);

/* ADC `instance` (< ADC_INSTANCE_COUNT, asserted) trigger: with `altTrigEn` the alternate trigger
 * `trigSel` with pre-trigger `preTrigSel`; without it only the pre-trigger select is written. */
void SIM_HAL_SetAdcTriggerModeOneStep(SIM_Type* base, uint32_t instance, bool altTrigEn,
                                      sim_adc_pretrg_sel_t preTrigSel, sim_adc_trg_sel_t trigSel);

/* External clock pin of TPM `instance` (< TPM_INSTANCE_COUNT, asserted). */
void SIM_HAL_SetTpmExternalClkPinSelMode(SIM_Type* base, uint32_t instance, sim_tpm_clk_sel_t select);
sim_tpm_clk_sel_t SIM_HAL_GetTpmExternalClkPinSelMode(SIM_Type* base, uint32_t instance);

#ifdef __cplusplus
}
#endif

#endif /* ZMT_SIM_HAL_QT21H6_H */
