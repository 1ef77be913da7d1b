// Device bring-up, the device clock and thread, and the host event queue.
#ifndef QUIX_DEVICE_H
#define QUIX_DEVICE_H

#include "common.h"

void init_device();
// Per-instruction hook of the execution loop; device work runs on the device
// thread instead.
static inline void device_update() {}
void sdl_clear_event_queue();
// Stops the device thread for good between two SDL calls, waiting for the
// call in progress with a bound; false when the thread may still be inside
// SDL (the bound passed, or the caller is the device thread).
bool park_device_thread();

// Serial port: data at 0x3f8, line status at 0x3fd.
void init_serial();

// Timer: the RTC port 0x48 and the clock tick's interrupt request.
void init_timer();
uint32_t host_get_uptime_milli();
void timer_intr();

// Keyboard controller: key codes from host key events, read at port 0x60.
constexpr int I8042_DATA_PORT = 0x60;
constexpr int KEY_QUEUE_LEN = 1024;
extern uint32_t keymap[256];
void init_i8042();
void send_key(unsigned char scancode, bool is_keydown);

// Display: the screen-size port and the frame-buffer window appear on the
// first refresh, which runs on the device thread.
constexpr int SCREEN_W = 400;
constexpr int SCREEN_H = 300;
constexpr int SCREEN_PORT = 0x100;
constexpr uint32_t VMEM_ADDR = 0x40000;
constexpr int VMEM_SIZE = 0x80000;
void init_vga();
void update_screen();

#endif
