/*
 * zmt_mcglite_hal — MCG-Lite clock generator: register codes, the crystal-frequency globals, the
 * field accessors and the frequency queries.
 *
 * Every MCG field is read with an 8-bit UBFX load and written with an 8-bit BFI store, so no
 * operation of the driver is a plain read-modify-write of an MCG register. Frequencies are computed
 * from the registers on every query.
 */
#ifndef ZMT_MCGLITE_HAL_H
#define ZMT_MCGLITE_HAL_H

#include <stdbool.h>
#include <stdint.h>

#include "QT21H6.h"

/* Frequencies of the clock generator's oscillators, in hertz. */
enum _mcglite_constant : uint32_t {
    kMcgliteConst0 = 0u,
    kMcgliteConst2M = 2000000u,
    kMcgliteConst8M = 8000000u,
    kMcgliteConst48M = 48000000u
};

/* Codes of C1.CLKS and S.CLKST. */
typedef enum : uint8_t {
    kMcgliteClkSrcHirc = 0u,
    kMcgliteClkSrcLirc = 1u,
    kMcgliteClkSrcExt = 2u,
    kMcgliteClkSrcReserved = 3u
} mcglite_mcgoutclk_source_t;

/* Codes of C2.IRCS. */
typedef enum : uint8_t { kMcgliteLircSel2M = 0u, kMcgliteLircSel8M = 1u } mcglite_lirc_select_t;

/* Codes of SC.FCRDIV and MC.LIRC_DIV2; the code is the exponent of the division. */
typedef enum : uint8_t {
    kMcgliteLircDivBy1 = 0u,
    kMcgliteLircDivBy2 = 1u,
    kMcgliteLircDivBy4 = 2u,
    kMcgliteLircDivBy8 = 3u,
    kMcgliteLircDivBy16 = 4u,
    kMcgliteLircDivBy32 = 5u,
    kMcgliteLircDivBy64 = 6u,
    kMcgliteLircDivBy128 = 7u
} mcglite_lirc_div_t;

/* Codes of C2.EREFS0. */
typedef enum : uint8_t {
    kOscSrcExt = 0u, /* external clock input */
    kOscSrcOsc = 1u  /* crystal oscillator */
} osc_src_t;

#ifdef __cplusplus
extern "C" {
#endif

/* OSC0 external clock in hertz; 0 while no external clock is known. Written once by the bring-up. */
extern uint32_t g_xtal0ClkFreq;
/* RTC crystal input in hertz; nothing in the system uses it. */
extern uint32_t g_xtalRtcClkFreq;

/* ---- Field accessors ---------------------------------------------------------------------- */

/* S.CLKST: the MCGOUTCLK source actually in use. */
static inline mcglite_mcgoutclk_source_t CLOCK_HAL_GetClkSrcStat(MCG_Type* base)
{
    return (mcglite_mcgoutclk_source_t)MCG_BRD_S_CLKST(base);
}

/* S.OSCINIT0: the OSC0 oscillator has started and is stable. */
static inline bool CLOCK_HAL_IsOscStable(MCG_Type* base)
{
    return MCG_BRD_S_OSCINIT0(base) != 0u;
}

/* C1.CLKS: the requested MCGOUTCLK source. */
static inline void CLOCK_HAL_SetClkSrc(MCG_Type* base, mcglite_mcgoutclk_source_t src)
{
    MCG_BWR_C1_CLKS(base, src);
}

/* C1.IRCLKEN: LIRC enable. */
static inline void CLOCK_HAL_SetLircCmd(MCG_Type* base, bool enable)
{
    MCG_BWR_C1_IRCLKEN(base, enable);
}

static inline bool CLOCK_HAL_GetLircCmd(MCG_Type* base)
{
    return MCG_BRD_C1_IRCLKEN(base) != 0u;
}

/* C2.IRCS: LIRC frequency. */
static inline void CLOCK_HAL_SetLircSelMode(MCG_Type* base, mcglite_lirc_select_t select)
{
    MCG_BWR_C2_IRCS(base, select);
}

static inline mcglite_lirc_select_t CLOCK_HAL_GetLircSelMode(MCG_Type* base)
{
    return (mcglite_lirc_select_t)MCG_BRD_C2_IRCS(base);
}

/* C2.EREFS0: what drives the external reference, the oscillator or a clock input. */
static inline osc_src_t CLOCK_HAL_GetExtRefSelMode(MCG_Type* base)
{
    return (osc_src_t)MCG_BRD_C2_EREFS0(base);
}

/* SC.FCRDIV: first LIRC divider. */
static inline void CLOCK_HAL_SetLircDiv1(MCG_Type* base, mcglite_lirc_div_t div)
{
    MCG_BWR_SC_FCRDIV(base, div);
}

static inline uint8_t CLOCK_HAL_GetLircDiv1(MCG_Type* base)
{
    return (uint8_t)MCG_BRD_SC_FCRDIV(base);
}

/* MC.LIRC_DIV2: second LIRC divider, applied to MCGIRCLK only. */
static inline uint8_t CLOCK_HAL_GetLircDiv2(MCG_Type* base)
{
    return (uint8_t)MCG_BRD_MC_LIRC_DIV2(base);
}

/* MC.HIRCEN: HIRC kept running while it is not the MCGOUTCLK source. */
static inline void CLOCK_HAL_SetHircCmd(MCG_Type* base, bool enable)
{
    MCG_BWR_MC_HIRCEN(base, enable);
}

static inline bool CLOCK_HAL_GetHircCmd(MCG_Type* base)
{
    return MCG_BRD_MC_HIRCEN(base) != 0u;
}

/* ---- Frequency queries, in hertz; none has a side effect ---------------------------------- */

/* LIRC output: 0 when stopped, else 2 or 8 MHz. */
uint32_t CLOCK_HAL_GetLircClk(MCG_Type* base);

/* LIRC after the first divider (LIRC_DIV1_CLK). */
uint32_t CLOCK_HAL_GetLircDiv1Clk(MCG_Type* base);

/* MCGIRCLK: LIRC after both dividers. */
uint32_t CLOCK_HAL_GetInternalRefClk(MCG_Type* base);

/* MCGOUTCLK, from the source S.CLKST reports. */
uint32_t CLOCK_HAL_GetOutClk(MCG_Type* base);

/* MCGPCLK, the HIRC clock offered to peripherals: 0 or 48 MHz. */
uint32_t CLOCK_HAL_GetPeripheralClk(MCG_Type* base);

#ifdef __cplusplus
}
#endif

#endif /* ZMT_MCGLITE_HAL_H */
