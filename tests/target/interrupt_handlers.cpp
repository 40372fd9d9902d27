/*
 * The interrupt manager on the real RAM vector table: the exchange touches exactly the word of its
 * interrupt, SysTick's word holds SysTick_Handler from reset, an installed handler takes effect
 * through VTOR, and the global mask nests, holding SysTick off until the outermost enable.
 */
#include <stdint.h>

#include "QT21H6.h"
#include "interrupt/zmt_interrupt_manager.h"
#include "report.h"
#include "startup.h"
#include "tickbase.h"

namespace {

constexpr uint32_t kRamTableWords = 64;

volatile uint32_t s_ticks;

void count_tick(void)
{
    s_ticks = s_ticks + 1u;
}

uint32_t word_of(const void* p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

uint32_t word_of(void (*handler)(void))
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handler));
}

uint32_t primask(void)
{
    uint32_t value;
    __asm volatile("mrs %0, primask" : "=r"(value));
    return value;
}

bool only_changed(const uint32_t (&before)[kRamTableWords], uint32_t first, uint32_t second)
{
    for (uint32_t i = 0; i < kRamTableWords; ++i) {
        if (i != first && i != second && __VECTOR_RAM[i] != before[i]) {
            return false;
        }
    }
    return true;
}

/* SysTick periods counted by COUNTFLAG, which shows them whether or not the exception may run. */
void wait_periods(uint32_t periods)
{
    while (periods > 0u) {
        if ((REG_READ32(&SysTick->CTRL) & SysTick_CTRL_COUNTFLAG_MASK) != 0u) {
            periods--;
        }
    }
}

} // namespace

int main(void)
{
    report_open();

    uint32_t before[kRamTableWords];
    for (uint32_t i = 0; i < kRamTableWords; ++i) {
        before[i] = __VECTOR_RAM[i];
    }
    report_equal("nmi_returns_word_2", before[2], word_of(INT_SYS_InstallHandler(NonMaskableInt_IRQn, count_tick)));
    report_equal("portb_returns_word_47", before[47], word_of(INT_SYS_InstallHandler(PORTB_IRQn, count_tick)));
    report_equal("word_2_installed", word_of(count_tick), __VECTOR_RAM[2]);
    report_equal("word_47_installed", word_of(count_tick), __VECTOR_RAM[47]);
    report_check("no_other_word_changed", only_changed(before, 2, 47));

    report_equal("systick_returns_SysTick_Handler", word_of(SysTick_Handler),
                 word_of(INT_SYS_InstallHandler(SysTick_IRQn, count_tick)));
    report_equal("systick_again_returns_count_tick", word_of(count_tick),
                 word_of(INT_SYS_InstallHandler(SysTick_IRQn, count_tick)));
    OSA_TimeInit();
    wait_periods(2);
    report_check("installed_handler_runs", s_ticks != 0u);

    /* A period under the mask leaves SysTick pending; the outermost enable lets it in at once. */
    INT_SYS_DisableIRQGlobal();
    INT_SYS_DisableIRQGlobal();
    const uint32_t held = s_ticks;
    wait_periods(1);
    const uint32_t maskedTwice = primask();
    const uint32_t ticksMaskedTwice = s_ticks;
    INT_SYS_EnableIRQGlobal();
    wait_periods(1);
    const uint32_t maskedAfterInner = primask();
    const uint32_t ticksAfterInner = s_ticks;
    INT_SYS_EnableIRQGlobal();
    const uint32_t ticksAfterOuter = s_ticks;
    report_equal("masked_twice", 1u, maskedTwice);
    report_equal("held_while_masked", held, ticksMaskedTwice);
    report_equal("masked_after_inner_enable", 1u, maskedAfterInner);
    report_equal("held_after_inner_enable", held, ticksAfterInner);
    report_equal("unmasked_after_outer_enable", 0u, primask());
    report_check("pending_tick_runs_at_the_outer_enable", ticksAfterOuter != held);
    INT_SYS_EnableIRQGlobal();
    report_equal("unmatched_enable_keeps_count_0", 0u, g_interruptDisableCount);
    report_equal("unmatched_enable_keeps_unmasked", 0u, primask());
    report_done();
    return 0;
}
