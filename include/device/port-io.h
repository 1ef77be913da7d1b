// Port-mapped I/O: a 64 KiB byte space with device blocks and callbacks.
#ifndef QUIX_DEVICE_PORT_IO_H
#define QUIX_DEVICE_PORT_IO_H

#include "common.h"

typedef void (*pio_callback_t)(uint16_t addr, int len, bool is_write);

struct PIOMap {
  uint16_t low;
  uint16_t high;
  pio_callback_t callback;
};

constexpr int PORT_IO_SPACE_MAX = 65536;
constexpr int PIO_NR_MAP = 8;

void *add_pio_map(uint16_t addr, int len, pio_callback_t callback);

template <unsigned long Bytes> uint32_t pio_read_common(uint16_t addr);
template <unsigned long Bytes> void pio_write_common(uint16_t addr, uint32_t data);

#endif
