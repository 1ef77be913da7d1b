#include "device/port-io.h"

#include <atomic>

static uint8_t pio_space[PORT_IO_SPACE_MAX + 3];
static PIOMap maps[PIO_NR_MAP];
static std::atomic<int> nr_map{0};

void *add_pio_map(uint16_t addr, int len, pio_callback_t callback) {
  int n = nr_map.load(std::memory_order_relaxed);
  quix_assert_as("nr_map < NR_MAP", n < PIO_NR_MAP);
  quix_assert(addr + len <= PORT_IO_SPACE_MAX);
  maps[n] = PIOMap{addr, (uint16_t)(addr + len - 1), callback};
  nr_map.store(n + 1, std::memory_order_release);
  return pio_space + addr;
}

static void pio_callback(uint16_t addr, int len, bool is_write) {
  int n = nr_map.load(std::memory_order_acquire);
  for (int i = 0; i < n; i++) {
    if (maps[i].low <= addr && addr + len - 1 <= maps[i].high) {
      if (maps[i].callback) maps[i].callback(addr, len, is_write);
      return;
    }
  }
}

template <unsigned long Bytes> uint32_t pio_read_common(uint16_t addr) {
  quix_assert(addr + Bytes - 1 < PORT_IO_SPACE_MAX);
  pio_callback(addr, Bytes, false);
  uint32_t v = 0;
  for (unsigned long i = 0; i < Bytes; i++) v |= (uint32_t)pio_space[addr + i] << (8 * i);
  return v;
}

template <unsigned long Bytes> void pio_write_common(uint16_t addr, uint32_t data) {
  quix_assert(addr + Bytes - 1 < PORT_IO_SPACE_MAX);
  for (unsigned long i = 0; i < Bytes; i++) pio_space[addr + i] = (uint8_t)(data >> (8 * i));
  pio_callback(addr, Bytes, true);
}

template uint32_t pio_read_common<1>(uint16_t);
template uint32_t pio_read_common<2>(uint16_t);
template uint32_t pio_read_common<4>(uint16_t);
template void pio_write_common<1>(uint16_t, uint32_t);
template void pio_write_common<2>(uint16_t, uint32_t);
template void pio_write_common<4>(uint16_t, uint32_t);
