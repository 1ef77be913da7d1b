// Device bring-up, the device clock and thread, and the host event queue.
#ifndef QUIX_DEVICE_H
#define QUIX_DEVICE_H

void init_device();
// Per-instruction hook of the execution loop; device work runs on the device
// thread instead.
static inline void device_update() {}
void sdl_clear_event_queue();

#endif
