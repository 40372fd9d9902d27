/*
 * The calculator: announces the line settings, then asks for a and b forever and prints their
 * single-precision product. a and b keep their values when a line stores nothing.
 */
#include "VQ_low_level_init.h"
#include "float_product.h"
#include "zmt_debug_console.h"

int main(void)
{
    float a = 3.3f;
    float b = 9.9f;
    float c;

    VQ_low_level_init();
    debug_printf("\nBaud set to 19200, 8-bit, 1-stop, no parity\n");
    for (;;) {
        debug_printf("\na * b = c\n");
        debug_printf("\nPlease enter a:    ");
        debug_scanf("%f\n", &a);
        debug_printf("\nYou entered %f", (double)a);
        debug_printf("\nPlease enter b:    ");
        debug_scanf("%f\n", &b);
        debug_printf("\nYou entered %f", (double)b);
        c = float_product(a, b); /* a * b, the float multiply's value */
        debug_printf("\n%f * %f = %f ", (double)a, (double)b, (double)c);
    }
}
