/*
 * memset and strlen of the chip. The C library's are unrolled for long buffers (166 and 92 bytes of
 * flash); this system clears a few small records and measures short strings, for which plain byte
 * loops do as well.
 */
#if !MULCON_HOST

#include <stddef.h>

extern "C" {

/* The compiler would turn each loop back into a call of the function it defines; the calls it
 * makes itself (clearing a record) appear only after link-time optimisation, so both are kept. */
#define ZMT_STRING_ROUTINE __attribute__((used, optimize("no-tree-loop-distribute-patterns")))

ZMT_STRING_ROUTINE void* memset(void* s, int c, size_t n)
{
    unsigned char* p = static_cast<unsigned char*>(s);
    while (n-- != 0) {
        *p++ = static_cast<unsigned char>(c);
    }
    return s;
}

ZMT_STRING_ROUTINE size_t strlen(const char* s)
{
    const char* p = s;
    while (*p != '\0') {
        ++p;
    }
    return static_cast<size_t>(p - s);
}

} /* extern "C" */

#endif
