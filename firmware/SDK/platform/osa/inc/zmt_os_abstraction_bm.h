/*
 * zmt_os_abstraction_bm — the bare-metal OS abstraction: the start-up entry OSA_Init, a fixed pool
 * of task control blocks with an empty task list, and the millisecond time base (tickbase).
 */
#ifndef ZMT_OS_ABSTRACTION_BM_H
#define ZMT_OS_ABSTRACTION_BM_H

#include <stdint.h>

/* Timer selections of the time base. This build uses neither: its value 2 selects the board's
 * SysTick time base (tickbase). */
#define ZMT_OSA_BM_TIMER_NONE 0
#define ZMT_OSA_BM_TIMER_LPTMER 1
#define ZMT_OSA_BM_TIMER_CONFIG 2

#define TASK_MAX_NUM 5
#define ZMT_OSA_TIME_RANGE 0xFFFFU

typedef enum : uint8_t {
    kStatus_OSA_Success = 0U,
    kStatus_OSA_Error = 1U,
    kStatus_OSA_Timeout = 2U,
    kStatus_OSA_Idle = 3U
} osa_status_t;

typedef void* task_param_t;
typedef void (*task_t)(task_param_t param);

typedef struct TaskControlBlock {
    task_t p_func;
    task_param_t param;
    struct TaskControlBlock* next;
    struct TaskControlBlock* prev;
} task_control_block_t;

typedef task_control_block_t* task_handler_t;

#ifdef __cplusplus
extern "C" {
#endif

osa_status_t OSA_Init(void);
void task_init(void);

/* The time base (module tickbase). */
void OSA_TimeInit(void);
uint32_t OSA_TimeGetMsec(void);
uint32_t OSA_TimeDiff(uint32_t time_start, uint32_t time_end);

#if MULCON_HOST
/* The pool's state, for host tests only: on the chip it is file-local. */
extern task_control_block_t g_taskControlBlockPool[TASK_MAX_NUM];
extern task_control_block_t* g_freeTaskControlBlock;
extern task_control_block_t g_taskListHead;
#endif

#ifdef __cplusplus
}
#endif

#endif /* ZMT_OS_ABSTRACTION_BM_H */
