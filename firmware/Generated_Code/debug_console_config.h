/* Console component configuration of the board: LPUART0 at 19200 baud. */
#ifndef DEBUG_CONSOLE_CONFIG_H
#define DEBUG_CONSOLE_CONFIG_H

#include "zmt_debug_console.h"

#define PORTA_IDX 0U
#define PORTB_IDX 1U
#define LPUART0_IDX 0U

#define BOARD_DEBUG_UART_INSTANCE LPUART0_IDX
#define DEBUG_UART_BAUD 19200U
#define DEBUG_UART_TYPE kDebugConsoleLPUART

#endif /* DEBUG_CONSOLE_CONFIG_H */
