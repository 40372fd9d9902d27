/*
 * zmt_interrupt_manager — RAM vector table words and the global interrupt mask.
 */
#include "interrupt/zmt_interrupt_manager.h"

#include "startup.h"
#include "zmt_assert.h"

/* Word 16 of the vector table holds the handler of interrupt number 0. */
#define INT_SYS_VECTOR_OF_IRQ0 16

extern "C" {

uint32_t g_interruptDisableCount;

void* INT_SYS_InstallHandler(IRQn_Type irqNumber, void (*handler)(void))
{
    /* The reports carry these expressions' text as written: keep them unformatted. */
    /* clang-format off */
    ZMT_ASSERT(ZMT_FEATURE_INTERRUPT_IRQ_MIN <= irqNumber, "../SDK/platform/system/src/interrupt/zmt_interrupt_manager", 70);
    ZMT_ASSERT(irqNumber <= ZMT_FEATURE_INTERRUPT_IRQ_MAX, "../SDK/platform/system/src/interrupt/zmt_interrupt_manager", 71);
    /* clang-format on */

    /* One plain word load and one store: an interrupt sees either the old or the new handler. */
    uint32_t* const word = &__VECTOR_RAM[(int32_t)irqNumber + INT_SYS_VECTOR_OF_IRQ0];
    void* const retVal = (void*)(uintptr_t)*word;
    *word = (uint32_t)(uintptr_t)handler;
    return retVal;
}

/* The count changes only while PRIMASK is set, so handlers may use the pair as well. */
void INT_SYS_DisableIRQGlobal(void)
{
    __disable_irq();
    g_interruptDisableCount++;
}

void INT_SYS_EnableIRQGlobal(void)
{
    if (g_interruptDisableCount == 0u) {
        return;
    }
    g_interruptDisableCount--;
    if (g_interruptDisableCount == 0u) {
        __enable_irq();
    }
}

} /* extern "C" */
