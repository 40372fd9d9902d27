/*
 * zmt_clock_manager_common — register block pointers of the clock modules.
 */
#include "clock/zmt_clock_manager_common.h"

SIM_Type* const g_simBase[] = {SIM};
MCG_Type* const g_mcgBase[] = {MCG};
OSC_Type* const g_oscBase[] = {OSC};
