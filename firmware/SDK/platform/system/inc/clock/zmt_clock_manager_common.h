/*
 * zmt_clock_manager_common — register block pointers of the clock modules, by instance number.
 */
#ifndef ZMT_CLOCK_MANAGER_COMMON_H
#define ZMT_CLOCK_MANAGER_COMMON_H

#include "QT21H6.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The device has one instance of each block. */
extern SIM_Type* const g_simBase[1];
extern MCG_Type* const g_mcgBase[1];
extern OSC_Type* const g_oscBase[1];

#ifdef __cplusplus
}
#endif

#endif /* ZMT_CLOCK_MANAGER_COMMON_H */
