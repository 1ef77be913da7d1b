// Keyboard controller: host key events become key codes in a ring that the
// guest reads one at a time from the data port.
#include "device/device.h"
#include "device/port-io.h"
#include "monitor/monitor.h"

#include <SDL2/SDL_scancode.h>

#include <atomic>

constexpr uint32_t KEY_PRESSED = 0x8000;

// The machine's keys in code order: entry i has key code i + 1.
static const SDL_Scancode key_scancodes[] = {
    SDL_SCANCODE_ESCAPE,
    SDL_SCANCODE_F1, SDL_SCANCODE_F2, SDL_SCANCODE_F3, SDL_SCANCODE_F4, SDL_SCANCODE_F5,
    SDL_SCANCODE_F6, SDL_SCANCODE_F7, SDL_SCANCODE_F8, SDL_SCANCODE_F9, SDL_SCANCODE_F10,
    SDL_SCANCODE_F11, SDL_SCANCODE_F12,
    SDL_SCANCODE_GRAVE,
    SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3, SDL_SCANCODE_4, SDL_SCANCODE_5,
    SDL_SCANCODE_6, SDL_SCANCODE_7, SDL_SCANCODE_8, SDL_SCANCODE_9, SDL_SCANCODE_0,
    SDL_SCANCODE_MINUS, SDL_SCANCODE_EQUALS, SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_TAB,
    SDL_SCANCODE_Q, SDL_SCANCODE_W, SDL_SCANCODE_E, SDL_SCANCODE_R, SDL_SCANCODE_T,
    SDL_SCANCODE_Y, SDL_SCANCODE_U, SDL_SCANCODE_I, SDL_SCANCODE_O, SDL_SCANCODE_P,
    SDL_SCANCODE_LEFTBRACKET, SDL_SCANCODE_RIGHTBRACKET, SDL_SCANCODE_BACKSLASH,
    SDL_SCANCODE_CAPSLOCK,
    SDL_SCANCODE_A, SDL_SCANCODE_S, SDL_SCANCODE_D, SDL_SCANCODE_F, SDL_SCANCODE_G,
    SDL_SCANCODE_H, SDL_SCANCODE_J, SDL_SCANCODE_K, SDL_SCANCODE_L,
    SDL_SCANCODE_SEMICOLON, SDL_SCANCODE_APOSTROPHE, SDL_SCANCODE_RETURN,
    SDL_SCANCODE_LSHIFT,
    SDL_SCANCODE_Z, SDL_SCANCODE_X, SDL_SCANCODE_C, SDL_SCANCODE_V, SDL_SCANCODE_B,
    SDL_SCANCODE_N, SDL_SCANCODE_M,
    SDL_SCANCODE_COMMA, SDL_SCANCODE_PERIOD, SDL_SCANCODE_SLASH, SDL_SCANCODE_RSHIFT,
    SDL_SCANCODE_LCTRL, SDL_SCANCODE_APPLICATION, SDL_SCANCODE_LALT, SDL_SCANCODE_SPACE,
    SDL_SCANCODE_RALT, SDL_SCANCODE_RCTRL,
    SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT,
    SDL_SCANCODE_INSERT, SDL_SCANCODE_DELETE, SDL_SCANCODE_HOME, SDL_SCANCODE_END,
    SDL_SCANCODE_PAGEUP, SDL_SCANCODE_PAGEDOWN,
};
static_assert(sizeof(key_scancodes) / sizeof(key_scancodes[0]) == 82, "the machine has 82 keys");

uint32_t keymap[256];

[[maybe_unused]] static const bool keymap_filled = [] {
  for (uint32_t i = 0; i < sizeof(key_scancodes) / sizeof(key_scancodes[0]); i++)
    keymap[key_scancodes[i]] = i + 1;
  return true;
}();

static uint8_t *i8042_data_port_base;

// Single producer (the device thread, key_r) and single consumer (the
// emulator thread, key_f): each side publishes its index with release after
// touching the element, and loads the other side's index with acquire.
static uint32_t key_queue[KEY_QUEUE_LEN];
static std::atomic<int> key_r{0};
static std::atomic<int> key_f{0};

void send_key(unsigned char scancode, bool is_keydown) {
  if (quix_state.load(std::memory_order_relaxed) != RUNNING || keymap[scancode] == 0) return;
  int r = key_r.load(std::memory_order_relaxed);
  int next = (r + 1) % KEY_QUEUE_LEN;
  // Tested before the element is stored, so the consumer never sees a full
  // ring as an empty one.
  if (unlikely(next == key_f.load(std::memory_order_acquire)))
    quix_fatal("key_r != key_f", __FILE__, __LINE__, __PRETTY_FUNCTION__, "key queue overflow!");
  key_queue[r] = keymap[scancode] | (is_keydown ? KEY_PRESSED : 0);
  key_r.store(next, std::memory_order_release);
}

// Runs before the port space reads the register: every read takes one value,
// whatever its width.
static void i8042_data_io_handler(unsigned short addr, int, bool is_write) {
  quix_guest_assert(QUIX_FAULT_DEVICE, !is_write);
  quix_guest_assert(QUIX_FAULT_DEVICE, addr == I8042_DATA_PORT);
  int f = key_f.load(std::memory_order_relaxed);
  if (f != key_r.load(std::memory_order_acquire)) {
    pio_reg_store(i8042_data_port_base, key_queue[f], 4);
    key_f.store((f + 1) % KEY_QUEUE_LEN, std::memory_order_release);
  } else {
    pio_reg_store(i8042_data_port_base, 0, 4);
  }
}

void init_i8042() {
  i8042_data_port_base =
      static_cast<uint8_t *>(add_pio_map(I8042_DATA_PORT, 4, i8042_data_io_handler));
  pio_reg_store(i8042_data_port_base, 0, 4);
}
