// Memory-mapped I/O: windows of guest physical addresses backed by a pool.
#ifndef QUIX_DEVICE_MMIO_H
#define QUIX_DEVICE_MMIO_H

#include "common.h"

#include <atomic>

typedef void (*mmio_callback_t)(unsigned int addr, int len, bool is_write);

struct MMIOMap {
  uint32_t low;
  uint32_t high;
  uint8_t *space;
  mmio_callback_t callback;
};

constexpr int MMIO_NR_MAP = 2;
constexpr int MMIO_SPACE_MAX = 0x80000;

namespace mmio_impl {
extern MMIOMap maps[MMIO_NR_MAP];
extern std::atomic<int> nr_map;
} // namespace mmio_impl

void *add_mmio_map(unsigned int addr, int len, void (*callback)(unsigned int, int, bool));
unsigned int mmio_read(unsigned int addr, int len, int map_index);
void mmio_write(unsigned int addr, int len, unsigned int data, int map_index);

// On every bus access of the display build: a scan of at most two windows.
// One window (the display's) is the case that matters; its upper bound is
// tested first because guest code and stack lie above the frame buffer, so
// an ordinary access leaves after one comparison.
static inline int is_mmio(uint32_t addr) {
  int n = mmio_impl::nr_map.load(std::memory_order_acquire);
  if (likely(n == 1))
    return addr <= mmio_impl::maps[0].high && mmio_impl::maps[0].low <= addr ? 0 : -1;
  for (int i = 0; i < n; i++)
    if (addr <= mmio_impl::maps[i].high && mmio_impl::maps[i].low <= addr) return i;
  return -1;
}

// The device thread's copy of window bytes that the guest may be writing.
void mmio_copy_out(void *dst, const void *window_bytes, int len);

#endif
