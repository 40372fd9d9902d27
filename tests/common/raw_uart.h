// Output on LPUART0 by raw register accesses, for chip programs that report without the console:
// the simulator's bare test images and the target tier's reporting helper. The caller sets up the
// line; each character waits for TDRE.
#pragma once

#include <stdint.h>

#include "QT21H6.h"

// LPUART0 on its pins, as the board's bring-up routes them: the PORTB clock on, PTB1 (TX) and
// PTB2 (RX) to LPUART0. Only what leaves a routed pin reaches the far end.
void uart_route_pins(void);
void uart_putc(char c);
void uart_puts(const char* text);
// Eight hexadecimal digits, upper case.
void uart_put_hex(uint32_t value);
void uart_put_dec(uint32_t value);
