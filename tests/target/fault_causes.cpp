/*
 * Every fault kind, one after the other, each taken as HardFault at the faulting instruction: the
 * handler records the stacked PC and resumes in the caller of the faulting routine. Last, a fault
 * inside HardFault itself, which is lockup and ends the run (target_faults_test.cpp checks the
 * causes the simulator recorded and the lockup).
 */
#include <stdint.h>

#include "QT21H6.h"
#include "interrupt/zmt_interrupt_manager.h"
#include "report.h"

extern "C" {
/* Shared with the assembly below; the *_at labels mark each faulting instruction. */
volatile uint32_t fault_pc;
volatile uint32_t fault_count;
volatile uint32_t lockup_armed;
extern const char unaligned_at[], undefined_at[], arm_state_at[], unmapped_at[], gated_at[], flash_write_at[],
    bkpt_at[];
}

namespace {

/* Faults in thread mode on MSP, so the frame is at MSP. Resumes at the stacked LR with EPSR.T set. */
__attribute__((naked)) void hardfault_resume(void)
{
    __asm volatile(".syntax unified\n"
                   "ldr r2, =lockup_armed\n"
                   "ldr r3, [r2]\n"
                   "cmp r3, #0\n"
                   "beq 1f\n"
                   "udf #1\n"
                   "1: mrs r0, msp\n"
                   "ldr r1, [r0, #24]\n"
                   "ldr r2, =fault_pc\n"
                   "str r1, [r2]\n"
                   "ldr r2, =fault_count\n"
                   "ldr r3, [r2]\n"
                   "adds r3, #1\n"
                   "str r3, [r2]\n"
                   "ldr r1, [r0, #20]\n"
                   "movs r2, #1\n"
                   "bics r1, r2\n"
                   "str r1, [r0, #24]\n"
                   "ldr r1, [r0, #28]\n"
                   "ldr r2, =0x01000000\n"
                   "orrs r1, r2\n"
                   "str r1, [r0, #28]\n"
                   "bx lr\n"
                   ".ltorg\n"
                   ".syntax divided\n");
}

#define FAULTING_LEAF(name, code)                                                                                      \
    __attribute__((naked, noinline, used)) void name(void)                                                             \
    {                                                                                                                  \
        __asm volatile(".syntax unified\n" code "\nbx lr\n.ltorg\n.syntax divided\n");                                 \
    }

FAULTING_LEAF(unaligned, "ldr r0, =0x1FFFFE01\n .global unaligned_at\n unaligned_at: ldr r1, [r0]")
FAULTING_LEAF(undefined, ".global undefined_at\n undefined_at: udf #0")
FAULTING_LEAF(unmapped, "ldr r0, =0x30000000\n .global unmapped_at\n unmapped_at: ldr r1, [r0]")
FAULTING_LEAF(gated, "ldr r0, =0x40049000\n .global gated_at\n gated_at: ldr r1, [r0]")
FAULTING_LEAF(flash_write, "ldr r0, =0x00000100\n .global flash_write_at\n flash_write_at: str r1, [r0]")
FAULTING_LEAF(breakpoint, ".global bkpt_at\n bkpt_at: bkpt #0")
/* A plain label: its address has bit 0 clear, so BLX there leaves EPSR.T = 0. */
FAULTING_LEAF(arm_state_target, ".global arm_state_at\n arm_state_at: nop")

/* Calls `target` with BLX: the fault is the fetch there, the return address is after the BLX. */
__attribute__((naked, noinline)) void call(uint32_t)
{
    __asm volatile(".syntax unified\n"
                   "push {lr}\n"
                   "blx r0\n"
                   "pop {pc}\n"
                   ".syntax divided\n");
}

void call_arm_state(void)
{
    call(reinterpret_cast<uintptr_t>(arm_state_at));
}

/* PORTA's clock gate off for the load, then as it was. */
void gated_porta(void)
{
    const uint32_t was = SIM_BRD_SCGC5_PORTA(SIM);
    SIM_BWR_SCGC5_PORTA(SIM, 0);
    gated();
    SIM_BWR_SCGC5_PORTA(SIM, was);
}

void execute_peripheral(void)
{
    call(0x40000001u);
}

void execute_system(void)
{
    call(0xE000E001u);
}

uint32_t address_of(const char* label)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(label));
}

struct FaultRow {
    const char* name;
    void (*fault)(void);
    uint32_t pc; /* the stacked PC HardFault must see */
};

} // namespace

int main(void)
{
    report_open();
    INT_SYS_InstallHandler(HardFault_IRQn, hardfault_resume);
    const FaultRow rows[] = {
        {"unaligned_load", unaligned, address_of(unaligned_at)},
        {"undefined_instruction", undefined, address_of(undefined_at)},
        {"epsr_t_clear", call_arm_state, address_of(arm_state_at)},
        {"unmapped_load", unmapped, address_of(unmapped_at)},
        {"gated_peripheral_load", gated_porta, address_of(gated_at)},
        {"flash_store", flash_write, address_of(flash_write_at)},
        {"bkpt_without_debugger", breakpoint, address_of(bkpt_at)},
        {"execute_peripheral_space", execute_peripheral, 0x40000000u},
        {"execute_system_space", execute_system, 0xE000E000u},
    };
    uint32_t expected = 0;
    for (const FaultRow& row : rows) {
        row.fault();
        ++expected;
        report_equal(row.name, row.pc, fault_pc);
    }
    report_equal("one_hardfault_each", expected, fault_count);
    report_done();
    lockup_armed = 1;
    undefined();
    report_check("not_reached_after_lockup", false);
    return 0;
}
