/*
 * The heap hook over the link-time heap of the real layout, which is empty: _sbrk(0) is `end`,
 * every positive request fails with ENOMEM and leaves the break, and the C library's allocator
 * gets no memory from it.
 */
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>

#include "Cpu.h"
#include "zmt_debug_console.h"
#include "zmt_misc_utilities.h"

extern "C" char end[];
extern "C" char __HeapLimit[];

static const char* yes_no(bool condition)
{
    return condition ? "yes" : "no";
}

int main(void)
{
    Components_Init();
    (void)debug_printf("heap bytes: %d\n", (int)(__HeapLimit - end));
    (void)debug_printf("_sbrk(0) is end: %s\n", yes_no(_sbrk(0) == end));
    errno = 0;
    const caddr_t more = _sbrk(1);
    (void)debug_printf("_sbrk(1): %d, errno %d\n", (int)(intptr_t)more, errno);
    (void)debug_printf("_sbrk(0) is end: %s\n", yes_no(_sbrk(0) == end));
    errno = 0;
    void* const block = malloc(1);
    (void)debug_printf("malloc(1): %s, errno %d\n", block == NULL ? "null" : "memory", errno);
    (void)debug_printf("_sbrk(0) is end: %s\n", yes_no(_sbrk(0) == end));
    return 0;
}
