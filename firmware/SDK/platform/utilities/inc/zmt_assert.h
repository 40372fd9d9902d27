/*
 * zmt_assert — argument checks of the platform modules.
 *
 * ZMT_ASSERT(expr, file, line) reports a false `expr` through the C library's assertion hook with
 * the expression's own text, the given module path and line, and the calling function's plain name,
 * and does not return. The checks guard the drivers' contracts, so they stay in every build,
 * whatever NDEBUG says.
 */
#ifndef ZMT_ASSERT_H
#define ZMT_ASSERT_H

#if MULCON_HOST
/* The host C library has no such hook; the host test support supplies one that records the report. */
#ifdef __cplusplus
extern "C" {
#endif
void __assert_func(const char* file, int line, const char* func, const char* failedExpr) __attribute__((noreturn));
#ifdef __cplusplus
}
#endif
#else
#include <assert.h>
#endif

/* __func__ rather than the C library's __PRETTY_FUNCTION__: the report names the function alone. */
#define ZMT_ASSERT(expr, file, line) ((expr) ? (void)0 : __assert_func((file), (line), __func__, #expr))

#endif /* ZMT_ASSERT_H */
