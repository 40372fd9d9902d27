/*
 * The time base's 16-bit millisecond counter in the chip build, where it is file-local: after
 * OSA_Init the SysTick period is cut to 1000 core clocks so that 65536 ticks pass quickly, and the
 * counter must run 65535 -> 0 and on, never above 16 bits, with OSA_TimeDiff across the wrap.
 */
#include <stdint.h>

#include "QT21H6.h"
#include "report.h"
#include "zmt_os_abstraction_bm.h"

namespace {

constexpr uint32_t kFastReload = 999u;

} // namespace

int main(void)
{
    report_open();
    (void)OSA_Init();
    REG_WRITE32(&SysTick->LOAD, kFastReload);
    REG_WRITE32(&SysTick->VAL, 0u);

    uint32_t previous = OSA_TimeGetMsec();
    uint32_t highest = previous;
    uint32_t beforeWrap = 0u;
    uint32_t afterWrap = 0u;
    bool wrapped = false;
    uint32_t now = previous;
    /* Up to the wrap, then on to 100. */
    while (!wrapped || now < 100u) {
        now = OSA_TimeGetMsec();
        highest = now > highest ? now : highest;
        if (now < previous && !wrapped) {
            wrapped = true;
            beforeWrap = previous;
            afterWrap = now;
        }
        previous = now;
    }
    REG_WRITE32(&SysTick->CTRL, 0u);

    report_equal("highest count", 0xFFFFu, highest);
    report_equal("last count before the wrap", 0xFFFFu, beforeWrap);
    report_equal("first count after it", 0u, afterWrap);
    report_equal("one millisecond across the wrap", 1u, OSA_TimeDiff(beforeWrap, afterWrap));
    report_equal("counting on after it", 100u, now);
    report_done();
    return 0;
}
