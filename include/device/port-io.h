// Port-mapped I/O: a 64 KiB byte space with device blocks and callbacks.
#ifndef QUIX_DEVICE_PORT_IO_H
#define QUIX_DEVICE_PORT_IO_H

#include "common.h"

typedef void (*pio_callback_t)(unsigned short addr, int len, bool is_write);

struct PIOMap {
  uint16_t low;
  uint16_t high;
  pio_callback_t callback;
};

constexpr int PORT_IO_SPACE_MAX = 65536;
constexpr int PIO_NR_MAP = 8;

// Plain types in the signatures: fatal reports print them as the compiler
// spells them, and a typedef name would show up there.
void *add_pio_map(unsigned short addr, int len, void (*callback)(unsigned short, int, bool));

template <unsigned long Bytes> unsigned int pio_read_common(unsigned short addr);
template <unsigned long Bytes> void pio_write_common(unsigned short addr, unsigned int data);

// Device-side access to a register in the port space. The display stores its
// register from the device thread while the guest may poll the port, so every
// byte of the space is accessed atomically; the release store lets a guest
// that sees the new value also see what the device published before it.
static inline uint32_t pio_reg_load(const void *base, int len) {
  const uint8_t *p = static_cast<const uint8_t *>(base);
  uint32_t v = 0;
  for (int i = 0; i < len; i++) v |= (uint32_t)__atomic_load_n(p + i, __ATOMIC_ACQUIRE) << (8 * i);
  return v;
}

static inline void pio_reg_store(void *base, uint32_t data, int len) {
  uint8_t *p = static_cast<uint8_t *>(base);
  for (int i = 0; i < len; i++) __atomic_store_n(p + i, (uint8_t)(data >> (8 * i)), __ATOMIC_RELEASE);
}

#endif
