// A program for the stack check's own test: a known chain of frames from the reset vector through a
// variadic function and a division by the compiler's run-time library, a SysTick handler, and on
// request recursion (RECURSION) or a call through a function pointer (INDIRECT).
#include <stdarg.h>

extern "C" {

__attribute__((noinline)) int leaf(volatile char* p, unsigned d)
{
    volatile char buf[40];
    buf[d % 8] = *p;
    return buf[d % 5] + (int)(1000u / d);
}

__attribute__((noinline)) int sum(int n, ...)
{
    va_list ap;
    va_start(ap, n);
    int s = 0;
    for (int i = 0; i < n; ++i) {
        s += va_arg(ap, int);
    }
    va_end(ap);
    volatile char c = (char)s;
    return leaf(&c, (unsigned)n);
}

#if defined(RECURSION)
__attribute__((noinline)) int down(int n)
{
    volatile int k = n;
    return k > 0 ? down(k - 1) + down(k - 2) : sum(1, k);
}
#elif defined(INDIRECT)
int (*volatile operation)(int n, ...) = sum;
#endif

__attribute__((noinline)) int run(void)
{
#if defined(RECURSION)
    return down(3);
#elif defined(INDIRECT)
    return operation(2, 1, 2);
#else
    volatile char c = 1;
    return sum(3, 1, 2, 3) + leaf(&c, 3);
#endif
}

void reset(void)
{
    (void)run();
    for (;;) {
    }
}

void tick(void)
{
    volatile char b[16];
    b[0] = 1;
}

typedef void (*vector_t)(void);
__attribute__((used, section(".isr_vector"))) const vector_t vectors[16] = {
    (vector_t)0x20000600,
    reset,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    tick,
};

} /* extern "C" */
