/*
 * zmt_lpuart_hal — low-power UART: baud-rate and oversampling search, character format, enables
 * and polled transfers.
 *
 * Every field access is one 32-bit BFI store or UBFX load; DATA alone is read and written plainly,
 * being the character itself rather than a field. Waits on the status flags have no time-out.
 */
#ifndef ZMT_LPUART_HAL_H
#define ZMT_LPUART_HAL_H

#include <stdbool.h>
#include <stdint.h>

#include "QT21H6.h"

typedef enum : uint8_t {
    kStatus_LPUART_Success = 0u,
    kStatus_LPUART_Fail = 1u,
    kStatus_LPUART_BaudRateCalculationError = 2u,
    kStatus_LPUART_RxStandbyModeError = 3u,
    kStatus_LPUART_ClearStatusFlagError = 4u,
    kStatus_LPUART_TxNotDisabled = 5u,
    kStatus_LPUART_RxNotDisabled = 6u,
    kStatus_LPUART_TxOrRxNotDisabled = 7u,
    kStatus_LPUART_TxBusy = 8u,
    kStatus_LPUART_RxBusy = 9u,
    kStatus_LPUART_NoTransmitInProgress = 10u,
    kStatus_LPUART_NoReceiveInProgress = 11u,
    kStatus_LPUART_Timeout = 12u,
    kStatus_LPUART_Initialized = 13u,
    kStatus_LPUART_NoDataToDeal = 14u,
    kStatus_LPUART_RxOverRun = 15u
} lpuart_status_t;

typedef enum : uint8_t {
    kLpuart8BitsPerChar = 0u,
    kLpuart9BitsPerChar = 1u,
    kLpuart10BitsPerChar = 2u
} lpuart_bit_count_per_char_t;

/* Bit 1 is the parity enable (CTRL.PE), bit 0 the parity type (CTRL.PT). */
typedef enum : uint8_t {
    kLpuartParityDisabled = 0u,
    kLpuartParityEven = 2u,
    kLpuartParityOdd = 3u
} lpuart_parity_mode_t;

/* Codes of BAUD.SBNS. */
typedef enum : uint8_t { kLpuartOneStopBit = 0u, kLpuartTwoStopBit = 1u } lpuart_stop_bit_count_t;

/* Oversampling ratios the search tries, and the largest divisor BAUD.SBR holds. */
#define LPUART_OSR_MIN (4u)
#define LPUART_OSR_MAX (32u)
#define LPUART_SBR_MAX (LPUART_BAUD_SBR_MASK >> LPUART_BAUD_SBR_SHIFT)

/* A baud-rate setting: line rate = clock / (osr * sbr). */
typedef struct {
    uint32_t osr; /* oversampling ratio, LPUART_OSR_MIN to LPUART_OSR_MAX */
    uint16_t sbr; /* modulo divisor, 1 to LPUART_SBR_MAX */
} lpuart_baud_setting_t;

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Field accessors ---------------------------------------------------------------------- */

/* BAUD.SBR, BAUD.OSR (ratio minus one) and BAUD.BOTHEDGE. */
static inline void LPUART_HAL_SetBaudRateDivisor(LPUART_Type* base, uint16_t sbr)
{
    LPUART_BWR_BAUD_SBR(base, sbr);
}

static inline void LPUART_HAL_SetOversamplingRatio(LPUART_Type* base, uint32_t osrMinusOne)
{
    LPUART_BWR_BAUD_OSR(base, osrMinusOne);
}

static inline void LPUART_HAL_SetBothEdgeSamplingCmd(LPUART_Type* base, bool enable)
{
    LPUART_BWR_BAUD_BOTHEDGE(base, enable);
}

/* BAUD.SBNS. */
static inline void LPUART_HAL_SetStopBitCount(LPUART_Type* base, lpuart_stop_bit_count_t stopBitCount)
{
    LPUART_BWR_BAUD_SBNS(base, stopBitCount);
}

/* BAUD.M10: 10-bit characters. */
static inline void LPUART_HAL_Set10BitCharMode(LPUART_Type* base, bool enable)
{
    LPUART_BWR_BAUD_M10(base, enable);
}

/* CTRL.M: 0 gives 8-bit, 1 gives 9-bit characters. */
static inline void LPUART_HAL_Set9BitCharMode(LPUART_Type* base, uint32_t m)
{
    LPUART_BWR_CTRL_M(base, m);
}

/* CTRL.PE and CTRL.PT (0 even, 1 odd). */
static inline void LPUART_HAL_SetParityCmd(LPUART_Type* base, uint32_t enable)
{
    LPUART_BWR_CTRL_PE(base, enable);
}

static inline void LPUART_HAL_SetParityType(LPUART_Type* base, uint32_t odd)
{
    LPUART_BWR_CTRL_PT(base, odd);
}

/* CTRL.TE and CTRL.RE. */
static inline void LPUART_HAL_SetTransmitterCmd(LPUART_Type* base, bool enable)
{
    LPUART_BWR_CTRL_TE(base, enable);
}

static inline void LPUART_HAL_SetReceiverCmd(LPUART_Type* base, bool enable)
{
    LPUART_BWR_CTRL_RE(base, enable);
}

/* STAT.TDRE, STAT.RDRF and STAT.OR; OR is cleared by writing 1. */
static inline bool LPUART_HAL_IsTxDataRegEmpty(LPUART_Type* base)
{
    return LPUART_BRD_STAT_TDRE(base) != 0u;
}

static inline bool LPUART_HAL_IsRxDataRegFull(LPUART_Type* base)
{
    return LPUART_BRD_STAT_RDRF(base) != 0u;
}

static inline bool LPUART_HAL_IsRxOverrun(LPUART_Type* base)
{
    return LPUART_BRD_STAT_OR(base) != 0u;
}

static inline void LPUART_HAL_ClearRxOverrunFlag(LPUART_Type* base)
{
    LPUART_BWR_STAT_OR(base, 1u);
}

/* DATA, plainly: the character zero-extended to the register. */
static inline void LPUART_HAL_Putchar(LPUART_Type* base, uint8_t data)
{
    REG_WRITE32(&base->DATA, (uint32_t)data);
}

/* DATA, plainly; the read takes the character out of the receiver. */
static inline void LPUART_HAL_Getchar(LPUART_Type* base, uint8_t* readData)
{
    *readData = (uint8_t)REG_READ32(&base->DATA);
}

/* ---- Out-of-line functions ---------------------------------------------------------------- */

/*
 * The baud-rate search alone, touching no register: of the oversampling ratios 4 to 32 with the
 * divisor each one implies, the one whose rate lies nearest to `desiredBaudRate` (ties to the larger
 * ratio), among those whose divisor fits BAUD.SBR. Success when it lies within the 3 % tolerance;
 * `*setting` is written only then. A `desiredBaudRate` of 0, or of 2^27 and above (its product
 * with a ratio would not fit 32 bits), is a kStatus_LPUART_BaudRateCalculationError.
 */
lpuart_status_t LPUART_HAL_CalculateBaudRate(uint32_t sourceClockInHz, uint32_t desiredBaudRate,
                                             lpuart_baud_setting_t* setting);

/* Programs the setting the search finds; with kStatus_LPUART_BaudRateCalculationError BAUD is left
 * as it was. Ratios 4 to 7 set BAUD.BOTHEDGE, which is never cleared here. */
lpuart_status_t LPUART_HAL_SetBaudRate(LPUART_Type* base, uint32_t sourceClockInHz, uint32_t desiredBaudRate);

void LPUART_HAL_SetBitCountPerChar(LPUART_Type* base, lpuart_bit_count_per_char_t bitCountPerChar);

void LPUART_HAL_SetParityMode(LPUART_Type* base, lpuart_parity_mode_t parityModeType);

/* Sends `txSize` bytes, each after STAT.TDRE; returns once the last one is in DATA. */
void LPUART_HAL_SendDataPolling(LPUART_Type* base, const uint8_t* txBuff, uint32_t txSize);

/* Receives `rxSize` bytes, each after STAT.RDRF. kStatus_LPUART_RxOverRun when a character was lost
 * during the call (STAT.OR is then cleared); every byte read is stored either way. */
lpuart_status_t LPUART_HAL_ReceiveDataPolling(LPUART_Type* base, uint8_t* rxBuff, uint32_t rxSize);

#ifdef __cplusplus
}
#endif

#endif /* ZMT_LPUART_HAL_H */
