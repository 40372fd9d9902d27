/*
 * The heap hook over the link-time heap of the real layout, which is empty: _sbrk(0) is `end`,
 * every request that would move the break fails with ENOMEM and leaves it, and the C library's
 * allocator gets no memory through it.
 */
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>

#include "report.h"
#include "startup.h"
#include "zmt_misc_utilities.h"

extern "C" char end[];
extern "C" char __HeapLimit[];

namespace {

uint32_t address(const void* p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

} // namespace

int main(void)
{
    report_open();
    report_equal("heap_is_empty", 0u, address(__HeapLimit) - address(end));
    report_check("end_behind_bss_on_8_bytes", address(end) >= address(__END_BSS) && (address(end) & 7u) == 0u);
    report_equal("sbrk_0_is_end", address(end), address(_sbrk(0)));
    errno = 0;
    report_equal("sbrk_1_refused", 0xFFFFFFFFu, address(_sbrk(1)));
    report_equal("sbrk_1_errno_enomem", ENOMEM, static_cast<uint32_t>(errno));
    report_equal("sbrk_0_still_end", address(end), address(_sbrk(0)));
    errno = 0;
    report_equal("sbrk_minus_1_refused_below_end", 0xFFFFFFFFu, address(_sbrk(-1)));
    report_equal("sbrk_minus_1_errno_enomem", ENOMEM, static_cast<uint32_t>(errno));
    errno = 0;
    report_check("malloc_1_gets_nothing", malloc(1) == nullptr);
    report_equal("malloc_errno_enomem", ENOMEM, static_cast<uint32_t>(errno));
    report_equal("sbrk_0_after_malloc_is_end", address(end), address(_sbrk(0)));
    report_done();
    return 0;
}
