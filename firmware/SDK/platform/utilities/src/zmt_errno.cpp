/*
 * errno of the chip's single thread. The C library keeps errno in its per-thread record, whose
 * initialised copy costs 100 bytes of flash and 100 bytes of RAM; this system has one thread and
 * uses nothing else of that record.
 */
#if !MULCON_HOST

#include <errno.h>

extern "C" {

static int s_errno;

int* __errno(void)
{
    return &s_errno;
}

} /* extern "C" */

#endif
