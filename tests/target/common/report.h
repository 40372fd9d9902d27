/*
 * Results of a target test program on LPUART0, with no console driver in between: the port is set
 * up by raw register accesses (MCGIRCLK at 4 MHz, 19230 baud, 8N1, transmitter only). One line per
 * check ("ok NAME" or "FAIL NAME: ..."), then "done: P passed, F failed".
 */
#ifndef TARGET_REPORT_H
#define TARGET_REPORT_H

#include <stdint.h>

void report_open(void);
void report_check(const char* name, bool ok);
void report_equal(const char* name, uint32_t expected, uint32_t actual);
void report_done(void);

#endif /* TARGET_REPORT_H */
