/*
 * Double-precision subtraction as the addition of the negated operand. IEEE 754 defines a - b as
 * a + (-b), with the same rounding and the same signed zeros, so the result is bit for bit the
 * run-time library's; the library's separate subtraction routine would cost another 1.8 KB of
 * flash for the same function.
 */
#if !MULCON_HOST

extern "C" {

double __aeabi_dadd(double a, double b);
double __aeabi_dsub(double a, double b);

double __aeabi_dsub(double a, double b)
{
    return __aeabi_dadd(a, -b);
}

} /* extern "C" */

#endif
