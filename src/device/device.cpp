// Placeholder until the devices land.
#include "device/device.h"

void init_device() {}
void sdl_clear_event_queue() {}
