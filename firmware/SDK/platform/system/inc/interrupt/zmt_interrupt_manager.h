/*
 * zmt_interrupt_manager — handler installation into the RAM vector table, and masking of all
 * interrupts with a nesting count.
 */
#ifndef ZMT_INTERRUPT_MANAGER_H
#define ZMT_INTERRUPT_MANAGER_H

#include <stdint.h>

#include "QT21H6.h"

/* The installable interrupt numbers: the NMI up to the last peripheral interrupt. */
#define ZMT_FEATURE_INTERRUPT_IRQ_MIN (NonMaskableInt_IRQn)
#define ZMT_FEATURE_INTERRUPT_IRQ_MAX (PORTB_IRQn)

#ifdef __cplusplus
extern "C" {
#endif

/* INT_SYS_DisableIRQGlobal calls not yet matched by INT_SYS_EnableIRQGlobal. */
extern uint32_t g_interruptDisableCount;

/*
 * Stores `handler` into the RAM vector table word of `irqNumber` (word irqNumber + 16) and returns
 * the handler word it replaced. `irqNumber` must lie in ZMT_FEATURE_INTERRUPT_IRQ_MIN to
 * ZMT_FEATURE_INTERRUPT_IRQ_MAX (asserted). Takes effect through VTOR, which points at the RAM table
 * from reset on.
 */
void* INT_SYS_InstallHandler(IRQn_Type irqNumber, void (*handler)(void));

/* Masks every interrupt (PRIMASK) and counts one level of nesting. */
void INT_SYS_DisableIRQGlobal(void);

/* Ends one level of nesting; only the outermost one unmasks. Without a matching disable it does
 * nothing, so it never undoes a mask set by other code. */
void INT_SYS_EnableIRQGlobal(void);

#ifdef __cplusplus
}
#endif

#endif /* ZMT_INTERRUPT_MANAGER_H */
