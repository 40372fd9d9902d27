/*
 * zmt_lpuart_hal — low-power UART driver.
 */
#include "lpuart/zmt_lpuart_hal.h"

/* Below this ratio the receiver must sample on both edges of the baud clock. */
#define LPUART_OSR_BOTHEDGE_BELOW (8u)

static uint32_t rate_difference(uint32_t a, uint32_t b)
{
    return a > b ? a - b : b - a;
}

lpuart_status_t LPUART_HAL_CalculateBaudRate(uint32_t sourceClockInHz, uint32_t desiredBaudRate,
                                             lpuart_baud_setting_t* setting)
{
    uint16_t sbr = 0u;
    uint32_t osr = 0u;
    /* No candidate yet: the first one that fits is taken whatever its error. */
    uint32_t baudDiff = UINT32_MAX;

    /* Every candidate divides by desiredBaudRate * ratio: a zero rate, or one whose product with
     * the largest ratio does not fit 32 bits (2^27 baud and above), cannot be evaluated. */
    if (desiredBaudRate == 0u || desiredBaudRate > UINT32_MAX / LPUART_OSR_MAX) {
        return kStatus_LPUART_BaudRateCalculationError;
    }
    for (uint16_t i = LPUART_OSR_MIN; i <= LPUART_OSR_MAX; ++i) {
        uint16_t sbrTemp = (uint16_t)(sourceClockInHz / (desiredBaudRate * i));
        if (sbrTemp == 0u) {
            sbrTemp = 1u;
        }
        /* BAUD.SBR keeps 13 bits: a larger divisor would run the line at another rate than the
         * one evaluated here. */
        if (sbrTemp > LPUART_SBR_MAX) {
            continue;
        }
        const uint32_t calculatedBaud = sourceClockInHz / ((uint32_t)i * sbrTemp);
        const uint32_t tempDiff = rate_difference(calculatedBaud, desiredBaudRate);
        /* Ties go to the later, larger ratio. */
        if (tempDiff <= baudDiff) {
            baudDiff = tempDiff;
            osr = i;
            sbr = sbrTemp;
        }
    }

    /* About 3 %: the division first, then the multiplication, compared strictly. */
    if (baudDiff >= (desiredBaudRate / 100u) * 3u) {
        return kStatus_LPUART_BaudRateCalculationError;
    }
    setting->osr = osr;
    setting->sbr = sbr;
    return kStatus_LPUART_Success;
}

lpuart_status_t LPUART_HAL_SetBaudRate(LPUART_Type* base, uint32_t sourceClockInHz, uint32_t desiredBaudRate)
{
    lpuart_baud_setting_t setting;
    const lpuart_status_t status = LPUART_HAL_CalculateBaudRate(sourceClockInHz, desiredBaudRate, &setting);
    if (status != kStatus_LPUART_Success) {
        return status;
    }
    /* At ratios of 8 and more BOTHEDGE is optional and keeps whatever value it has. */
    if (setting.osr < LPUART_OSR_BOTHEDGE_BELOW) {
        LPUART_HAL_SetBothEdgeSamplingCmd(base, true);
    }
    LPUART_HAL_SetOversamplingRatio(base, setting.osr - 1u);
    LPUART_HAL_SetBaudRateDivisor(base, setting.sbr);
    return kStatus_LPUART_Success;
}

void LPUART_HAL_SetBitCountPerChar(LPUART_Type* base, lpuart_bit_count_per_char_t bitCountPerChar)
{
    /* BAUD.M10 overrides CTRL.M, which is then left alone. */
    if (bitCountPerChar == kLpuart10BitsPerChar) {
        LPUART_HAL_Set10BitCharMode(base, true);
    } else {
        LPUART_HAL_Set9BitCharMode(base, bitCountPerChar);
        LPUART_HAL_Set10BitCharMode(base, false);
    }
}

void LPUART_HAL_SetParityMode(LPUART_Type* base, lpuart_parity_mode_t parityModeType)
{
    LPUART_HAL_SetParityCmd(base, (uint32_t)parityModeType >> 1);
    LPUART_HAL_SetParityType(base, (uint32_t)parityModeType & 1u);
}

void LPUART_HAL_SendDataPolling(LPUART_Type* base, const uint8_t* txBuff, uint32_t txSize)
{
    for (uint32_t n = 0u; n < txSize; ++n) {
        while (!LPUART_HAL_IsTxDataRegEmpty(base)) {
        }
        LPUART_HAL_Putchar(base, txBuff[n]);
    }
}

lpuart_status_t LPUART_HAL_ReceiveDataPolling(LPUART_Type* base, uint8_t* rxBuff, uint32_t rxSize)
{
    lpuart_status_t retVal = kStatus_LPUART_Success;
    for (uint32_t n = 0u; n < rxSize; ++n) {
        while (!LPUART_HAL_IsRxDataRegFull(base)) {
        }
        LPUART_HAL_Getchar(base, &rxBuff[n]);
        /* A character was lost: report it for the whole call, keep what was read, go on. */
        if (LPUART_HAL_IsRxOverrun(base)) {
            LPUART_HAL_ClearRxOverrunFlag(base);
            retVal = kStatus_LPUART_RxOverRun;
        }
    }
    return retVal;
}
