/*
 * Loops that only an interrupt leaves, which must run on (time passing to the next tick) rather than
 * end the run as a halt: a spin on registers and flash that a SysTick handler leaves by rewriting
 * the stacked return address, and an idle task (again registers only) that PendSV switches away
 * from, PSP swapped between two tasks at every tick.
 */
#include <stdint.h>

#include "QT21H6.h"
#include "interrupt/zmt_interrupt_manager.h"
#include "report.h"

extern "C" {
/* Shared with the assembly below. */
volatile uint32_t rescue_armed;
volatile uint32_t rescue_ticks;
uint32_t task_current;
uint32_t task_sp[2];
}

namespace {

constexpr uint32_t kTickCycles = 4800; /* 100 us at 48 MHz */
constexpr uint32_t kSwitches = 6;
constexpr uint32_t kStackWords = 32;

volatile uint32_t s_ticks;
uint32_t s_idle_stack[kStackWords] __attribute__((aligned(8)));
uint32_t s_handler_stack[48] __attribute__((aligned(8)));

/* Spins until a handler sends it to spin_exit. */
__attribute__((naked, noinline)) void spin_until_rescued(void)
{
    __asm volatile("1: b 1b\n"
                   ".global spin_exit\n"
                   "spin_exit: bx lr\n");
}

/* Once armed, the first tick returns to spin_exit instead of into the spin. */
__attribute__((naked)) void rescue_handler(void)
{
    __asm volatile(".syntax unified\n"
                   "ldr r2, =rescue_ticks\n"
                   "ldr r3, [r2]\n"
                   "adds r3, #1\n"
                   "str r3, [r2]\n"
                   "ldr r2, =rescue_armed\n"
                   "ldr r3, [r2]\n"
                   "cmp r3, #0\n"
                   "beq 1f\n"
                   "movs r3, #0\n"
                   "str r3, [r2]\n"
                   "mrs r0, msp\n"
                   "ldr r1, =spin_exit\n"
                   "str r1, [r0, #24]\n"
                   "1: bx lr\n"
                   ".ltorg\n"
                   ".syntax divided\n");
}

/* The idle task: counts in r4, touches nothing else. */
__attribute__((naked)) void idle_task(void)
{
    __asm volatile(".syntax unified\n"
                   "1: adds r4, #1\n"
                   "b 1b\n"
                   ".syntax divided\n");
}

/* Saves r4-r11 below the hardware frame on the running task's PSP, swaps to the other task. */
__attribute__((naked)) void pendsv_switch(void)
{
    __asm volatile(".syntax unified\n"
                   "mrs r0, psp\n"
                   "subs r0, #32\n"
                   "stmia r0!, {r4-r7}\n"
                   "mov r4, r8\n"
                   "mov r5, r9\n"
                   "mov r6, r10\n"
                   "mov r7, r11\n"
                   "stmia r0!, {r4-r7}\n"
                   "subs r0, #32\n"
                   "ldr r1, =task_current\n"
                   "ldr r2, [r1]\n"
                   "ldr r3, =task_sp\n"
                   "lsls r2, r2, #2\n"
                   "str r0, [r3, r2]\n"
                   "movs r0, #4\n"
                   "eors r2, r0\n"
                   "lsrs r0, r2, #2\n"
                   "str r0, [r1]\n"
                   "ldr r0, [r3, r2]\n"
                   "adds r0, #16\n"
                   "ldmia r0!, {r4-r7}\n"
                   "mov r8, r4\n"
                   "mov r9, r5\n"
                   "mov r10, r6\n"
                   "mov r11, r7\n"
                   "subs r0, #32\n"
                   "ldmia r0!, {r4-r7}\n"
                   "adds r0, #16\n"
                   "msr psp, r0\n"
                   "bx lr\n"
                   ".ltorg\n"
                   ".syntax divided\n");
}

void tick_pends_switch(void)
{
    s_ticks = s_ticks + 1u;
    REG_WRITE32(&SCB->ICSR, SCB_ICSR_PENDSVSET_MASK);
}

void start_ticks(void)
{
    REG_WRITE32(&SysTick->CTRL, 0u);
    REG_WRITE32(&SysTick->LOAD, kTickCycles - 1u);
    REG_WRITE32(&SysTick->VAL, 0u);
    REG_WRITE32(&SysTick->CTRL, SysTick_CTRL_ENABLE_MASK | SysTick_CTRL_TICKINT_MASK | SysTick_CTRL_CLKSOURCE_MASK);
}

void stop_ticks(void)
{
    REG_WRITE32(&SysTick->CTRL, 0u);
}

uint32_t address_of(const void* p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

uint32_t control(void)
{
    uint32_t value;
    __asm volatile("mrs %0, control" : "=r"(value));
    return value;
}

void rescue_from_a_spin(void)
{
    INT_SYS_InstallHandler(SysTick_IRQn, rescue_handler);
    rescue_ticks = 0;
    rescue_armed = 1;
    start_ticks();
    spin_until_rescued();
    stop_ticks();
    report_equal("rewritten_stacked_pc_leaves_the_spin_at_the_first_tick", 1u, rescue_ticks);
    report_equal("rescue_disarmed", 0u, rescue_armed);
}

/* The idle task's first frame: r4-r11, then what exception entry stacks, returning to idle_task. */
void prepare_idle_task(void)
{
    uint32_t* frame = &s_idle_stack[kStackWords - 16];
    for (uint32_t i = 0; i < 16; ++i) {
        frame[i] = 0;
    }
    frame[8 + 5] = 0xFFFFFFFFu;                                                /* LR */
    frame[8 + 6] = address_of(reinterpret_cast<const void*>(idle_task)) & ~1u; /* PC */
    frame[8 + 7] = 0x01000000u;                                                /* xPSR: T */
    task_sp[1] = address_of(frame);
    task_current = 0;
}

/* Thread mode moves to PSP on its current stack; handlers get their own main stack. */
void thread_on_psp(void)
{
    const uint32_t handlerTop = address_of(&s_handler_stack[48]);
    __asm volatile(".syntax unified\n"
                   "mrs r0, msp\n"
                   "msr psp, r0\n"
                   "movs r0, #2\n"
                   "msr control, r0\n"
                   "isb\n"
                   "msr msp, %0\n"
                   ".syntax divided\n"
                   :
                   : "r"(handlerTop)
                   : "r0", "memory");
}

void switch_between_two_tasks(void)
{
    INT_SYS_InstallHandler(PendSV_IRQn, pendsv_switch);
    INT_SYS_InstallHandler(SysTick_IRQn, tick_pends_switch);
    prepare_idle_task();
    thread_on_psp();
    report_equal("thread_mode_on_psp", 2u, control());
    s_ticks = 0;
    start_ticks();
    while (s_ticks < 2u * kSwitches) {
    }
    stop_ticks();
    /* Every tick switched tasks, so this task runs again after an even number of them. */
    report_equal("ticks_even", 0u, s_ticks & 1u);
    report_equal("back_in_this_task", 0u, task_current);
    const uint32_t* idle = reinterpret_cast<const uint32_t*>(task_sp[1]);
    report_check("idle_task_ran_between_ticks", idle[0] > kSwitches);
    report_check("idle_frame_in_its_stack",
                 task_sp[1] >= address_of(s_idle_stack) && task_sp[1] < address_of(&s_idle_stack[kStackWords]));
}

} // namespace

int main(void)
{
    report_open();
    rescue_from_a_spin();
    switch_between_two_tasks();
    report_done();
    return 0;
}
