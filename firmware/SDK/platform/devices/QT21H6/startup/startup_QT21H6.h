/* Exception entry points of the QT21H6: the vector table's handler names. */
#ifndef STARTUP_QT21H6_H
#define STARTUP_QT21H6_H

#ifdef __cplusplus
extern "C" {
#endif

void Reset_Handler(void);
void DefaultISR(void);

/* The C runtime start, which calls main. */
void _start(void);
void run_init_arrays(void);
void _exit(int status);

#ifdef __cplusplus
}
#endif

#endif /* STARTUP_QT21H6_H */
