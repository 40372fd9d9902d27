/* hardware_init — port clock gates, the crystal frequency and the pin routing of the board. */
#ifndef HARDWARE_INIT_H
#define HARDWARE_INIT_H

#ifdef __cplusplus
extern "C" {
#endif

void hardware_init(void);

#ifdef __cplusplus
}
#endif

#endif /* HARDWARE_INIT_H */
