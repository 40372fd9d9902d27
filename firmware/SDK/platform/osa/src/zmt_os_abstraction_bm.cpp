/*
 * zmt_os_abstraction_bm — task-block pool and start-up of the bare-metal OS abstraction. The pool is
 * static storage: no task block is ever allocated.
 */
#include "zmt_os_abstraction_bm.h"

#include <stddef.h>

/* File-local on the chip; visible to the host tests. */
#if MULCON_HOST
#define ZMT_OSA_LOCAL
#else
#define ZMT_OSA_LOCAL static
#endif

extern "C" {

ZMT_OSA_LOCAL task_control_block_t g_taskControlBlockPool[TASK_MAX_NUM];
ZMT_OSA_LOCAL task_control_block_t* g_freeTaskControlBlock;
ZMT_OSA_LOCAL task_control_block_t g_taskListHead;

void task_init(void)
{
    int i;
    for (i = 0; i < TASK_MAX_NUM - 1; i++) {
        g_taskControlBlockPool[i].next = &g_taskControlBlockPool[i + 1];
    }
    g_taskControlBlockPool[TASK_MAX_NUM - 1].next = NULL;
    g_freeTaskControlBlock = &g_taskControlBlockPool[0];
    /* The sentinel linked to itself is the empty circular list. */
    g_taskListHead.next = &g_taskListHead;
    g_taskListHead.prev = &g_taskListHead;
}

osa_status_t OSA_Init(void)
{
    task_init();
    OSA_TimeInit();
    return kStatus_OSA_Success;
}

} /* extern "C" */
