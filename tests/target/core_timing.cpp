/*
 * Cortex-M0+ cycle costs measured on the core itself with SysTick on the core clock: each row runs
 * its instructions between two reads of SysTick's current value, and two back-to-back reads (two
 * cycles apart, a load's cost) are the baseline taken off. The expected figures are the Cortex-M0+
 * Technical Reference Manual's, with zero wait states: ALU and MULS (the single-cycle multiplier)
 * 1, loads and stores 2, a taken branch 2, a branch not taken 1, BL 3, BX and BLX 2, PUSH, POP,
 * LDM, STM 1+N, POP with the PC 3+N (N counting the PC), MRS, MSR and the barriers 3; exception
 * entry and return 15 cycles each, and 6 to tail-chain.
 */
#include <stdint.h>

#include "QT21H6.h"
#include "interrupt/zmt_interrupt_manager.h"
#include "report.h"

namespace {

using Timed = uint32_t (*)(volatile uint32_t* currentValue, uint32_t* scratch);

/* r0: SysTick's current value register, r4: a RAM scratch area; r2 and r3 hold the two reads. */
#define TIMED_CASE(name, setup, body)                                                                                  \
    __attribute__((naked, noinline)) uint32_t name(volatile uint32_t*, uint32_t*)                                      \
    {                                                                                                                  \
        __asm volatile(".syntax unified\n"                                                                             \
                       "push {r4-r7, lr}\n"                                                                            \
                       "mov r4, r1\n" setup "\n"                                                                       \
                       "ldr r2, [r0]\n" body "\n"                                                                      \
                       "ldr r3, [r0]\n"                                                                                \
                       "subs r0, r2, r3\n"                                                                             \
                       "pop {r4-r7, pc}\n"                                                                             \
                       ".ltorg\n"                                                                                      \
                       ".syntax divided\n");                                                                           \
    }

TIMED_CASE(baseline, "", "")
TIMED_CASE(alu, "", "movs r5, #1\n movs r6, #2\n adds r5, r6\n subs r5, #1")
TIMED_CASE(muls, "movs r5, #3\n movs r6, #5", "muls r5, r6\n muls r5, r6\n muls r5, r6\n muls r5, r6")
TIMED_CASE(loads, "movs r1, #0", "ldr r5, [r4]\n ldrb r6, [r4, #1]\n ldrh r7, [r4, #2]\n ldrsh r5, [r4, r1]")
TIMED_CASE(stores, "movs r1, #4", "str r5, [r4]\n strb r5, [r4, #1]\n strh r5, [r4, #2]\n str r5, [r4, r1]")
TIMED_CASE(literal_loads, "", "ldr r5, =0x12345678\n ldr r6, =0x9ABCDEF0")
TIMED_CASE(stack_load_store, "", "ldr r5, [sp]\n str r5, [sp]")
TIMED_CASE(branches_taken, "", "b 1f\n 1: b 2f\n 2: b 3f\n 3: b 4f\n 4:")
TIMED_CASE(conditional_not_taken, "cmp r0, r0", "bne 1f\n bne 1f\n bne 1f\n bne 1f\n 1:")
TIMED_CASE(conditional_taken, "cmp r0, r0", "beq 1f\n 1: beq 2f\n 2: beq 3f\n 3: beq 4f\n 4:")
TIMED_CASE(bl, "", "bl 1f\n 1: bl 2f\n 2: bl 3f\n 3: bl 4f\n 4:")
/* mov r5, pc reads its own address plus 4; plus 5 is the instruction after the BX, Thumb bit set. */
TIMED_CASE(bx, "mov r5, pc\n adds r5, #5", "bx r5")
TIMED_CASE(blx, "mov r5, pc\n adds r5, #5", "blx r5")
TIMED_CASE(add_pc, "movs r5, #0", "add pc, r5\n nop")
TIMED_CASE(push_pop, "", "push {r5, r6, r7}\n pop {r5, r6, r7}")
TIMED_CASE(stm_ldm, "mov r5, r4", "stmia r5!, {r1, r6, r7}\n subs r5, #12\n ldmia r5!, {r1, r6, r7}")
/* The pushed return address is the instruction after the POP, Thumb bit set. */
TIMED_CASE(pop_pc, "mov r6, pc\n adds r6, #7\n push {r6}", "pop {pc}")
TIMED_CASE(pop_two_and_pc, "mov r6, pc\n adds r6, #7\n push {r5, r6}", "pop {r5, pc}")
TIMED_CASE(system, "", "mrs r5, primask\n msr primask, r5\n dsb\n dmb\n isb")
TIMED_CASE(cps, "", "cpsid i\n cpsie i")

struct TimedRow {
    const char* name;
    Timed run;
    uint32_t cycles;
};

const TimedRow kRows[] = {
    {"alu_4x1", alu, 4},
    {"muls_4x1", muls, 4},
    {"loads_4x2", loads, 8},
    {"stores_4x2", stores, 8},
    {"literal_loads_2x2", literal_loads, 4},
    {"sp_load_store_2x2", stack_load_store, 4},
    {"branches_taken_4x2", branches_taken, 8},
    {"conditional_not_taken_4x1", conditional_not_taken, 4},
    {"conditional_taken_4x2", conditional_taken, 8},
    {"bl_4x3", bl, 12},
    {"bx_2", bx, 2},
    {"blx_2", blx, 2},
    {"add_pc_2", add_pc, 2},
    {"push_pop_three_2x4", push_pop, 8},
    {"stm_ldm_three_2x4_and_subs", stm_ldm, 9},
    {"pop_pc_3_plus_1", pop_pc, 4},
    {"pop_r5_pc_3_plus_2", pop_two_and_pc, 5},
    {"mrs_msr_dsb_dmb_isb_5x3", system, 15},
    {"cpsid_cpsie_2x1", cps, 2},
};

/* SVC there and back: r2 before the SVC, r7 at the handler's first instruction, r3 after the return. */
__attribute__((naked, noinline)) void svc_round_trip(volatile uint32_t*, uint32_t*)
{
    __asm volatile(".syntax unified\n"
                   "push {r4-r7, lr}\n"
                   "mov r4, r1\n"
                   "ldr r2, [r0]\n"
                   "svc #0\n"
                   "ldr r3, [r0]\n"
                   "str r2, [r4, #0]\n"
                   "str r7, [r4, #4]\n"
                   "str r3, [r4, #8]\n"
                   "pop {r4-r7, pc}\n"
                   ".syntax divided\n");
}

/* r7 and r4 are not stacked, so they carry the handler's reading back. */
__attribute__((naked)) void svc_reads_time(void)
{
    __asm volatile("ldr r7, [r0]\n"
                   "bx lr\n");
}

/* Pends PendSV, which has SVCall's priority: it tail-chains when SVCall returns. */
__attribute__((naked)) void svc_pends_pendsv(void)
{
    __asm volatile("ldr r5, =0xE000ED04\n"
                   "ldr r6, =0x10000000\n"
                   "str r6, [r5]\n"
                   "ldr r7, [r0]\n"
                   "bx lr\n"
                   ".ltorg\n");
}

__attribute__((naked)) void pendsv_reads_time(void)
{
    __asm volatile("ldr r1, [r0]\n"
                   "str r1, [r4, #12]\n"
                   "bx lr\n");
}

uint32_t s_scratch[8];

void start_systick(void)
{
    REG_WRITE32(&SysTick->CTRL, 0u);
    REG_WRITE32(&SysTick->LOAD, SysTick_LOAD_RELOAD_MASK);
    REG_WRITE32(&SysTick->VAL, 0u);
    REG_WRITE32(&SysTick->CTRL, SysTick_CTRL_ENABLE_MASK | SysTick_CTRL_CLKSOURCE_MASK);
}

} // namespace

int main(void)
{
    report_open();
    start_systick();
    volatile uint32_t* const current = &SysTick->VAL;

    const uint32_t base = baseline(current, s_scratch);
    report_equal("baseline_one_load_2", 2u, base);
    for (const TimedRow& row : kRows) {
        report_equal(row.name, row.cycles, row.run(current, s_scratch) - base);
    }

    /* Entry: the SVC (1 cycle) and 15; return: the handler's BX LR (2) and 15. */
    INT_SYS_InstallHandler(SVCall_IRQn, svc_reads_time);
    svc_round_trip(current, s_scratch);
    report_equal("exception_entry_15", 15u, s_scratch[0] - s_scratch[1] - base - 1u);
    report_equal("exception_return_15", 15u, s_scratch[1] - s_scratch[2] - base - 2u);

    /* From SVCall's last read over its BX LR (2) into PendSV: 6 to tail-chain. */
    INT_SYS_InstallHandler(SVCall_IRQn, svc_pends_pendsv);
    INT_SYS_InstallHandler(PendSV_IRQn, pendsv_reads_time);
    svc_round_trip(current, s_scratch);
    report_equal("tail_chain_6", 6u, s_scratch[1] - s_scratch[3] - base - 2u);

    REG_WRITE32(&SysTick->CTRL, 0u);
    report_done();
    return 0;
}
