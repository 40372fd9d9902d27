/*
 * zmt_sim_hal_QT21H6 — system integration module: clock dividers, ADC trigger and TPM clock pins.
 */
#include "sim/QT21H6/zmt_sim_hal_QT21H6.h"

#include "zmt_assert.h"

void CLOCK_HAL_SetOutDiv(SIM_Type* base, uint8_t outdiv1, uint8_t outdiv2, uint8_t outdiv3, uint8_t outdiv4)
{
    (void)outdiv2;
    (void)outdiv3;
    /* One plain store: both dividers change together, never passing through a mixed setting. */
    const uint32_t clkdiv1 = (((uint32_t)outdiv1 << SIM_CLKDIV1_OUTDIV1_SHIFT) & SIM_CLKDIV1_OUTDIV1_MASK) |
                             (((uint32_t)outdiv4 << SIM_CLKDIV1_OUTDIV4_SHIFT) & SIM_CLKDIV1_OUTDIV4_MASK);
    REG_WRITE32(&base->CLKDIV1, clkdiv1);
}

void CLOCK_HAL_GetOutDiv(SIM_Type* base, uint8_t* outdiv1, uint8_t* outdiv2, uint8_t* outdiv3, uint8_t* outdiv4)
{
    *outdiv1 = CLOCK_HAL_GetOutDiv1(base);
    *outdiv2 = 0u;
    *outdiv3 = 0u;
    *outdiv4 = CLOCK_HAL_GetOutDiv4(base);
}

void SIM_HAL_SetAdcTriggerModeOneStep(SIM_Type* base, uint32_t instance, bool altTrigEn,
                                      sim_adc_pretrg_sel_t preTrigSel, sim_adc_trg_sel_t trigSel)
{
    ZMT_ASSERT(instance < ADC_INSTANCE_COUNT, "../SDK/platform/hal/src/sim/QT21H6/zmt_sim_hal_QT21H6", 99);

    SIM_HAL_SetAdcAltTrigCmd(base, altTrigEn);
    SIM_HAL_SetAdcPreTrigSelMode(base, preTrigSel);
    /* Without the alternate trigger the trigger select is not in use and keeps its value. */
    if (altTrigEn) {
        SIM_HAL_SetAdcTrigSelMode(base, trigSel);
    }
}

void SIM_HAL_SetTpmExternalClkPinSelMode(SIM_Type* base, uint32_t instance, sim_tpm_clk_sel_t select)
{
    ZMT_ASSERT(instance < TPM_INSTANCE_COUNT, "../SDK/platform/hal/src/sim/QT21H6/zmt_sim_hal_QT21H6", 122);

    if (instance == 0u) {
        SIM_HAL_SetTpm0ClkPinSel(base, select);
    } else {
        SIM_HAL_SetTpm1ClkPinSel(base, select);
    }
}

sim_tpm_clk_sel_t SIM_HAL_GetTpmExternalClkPinSelMode(SIM_Type* base, uint32_t instance)
{
    ZMT_ASSERT(instance < TPM_INSTANCE_COUNT, "../SDK/platform/hal/src/sim/QT21H6/zmt_sim_hal_QT21H6", 148);

    sim_tpm_clk_sel_t retValue;
    if (instance == 0u) {
        retValue = SIM_HAL_GetTpm0ClkPinSel(base);
    } else {
        retValue = SIM_HAL_GetTpm1ClkPinSel(base);
    }
    return retValue;
}
