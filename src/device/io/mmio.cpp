#include "device/mmio.h"
#include "difftest.h"
#include "monitor/monitor.h"

namespace mmio_impl {
MMIOMap maps[MMIO_NR_MAP];
std::atomic<int> nr_map{0};
std::atomic<uint32_t> top{0};
} // namespace mmio_impl
using namespace mmio_impl;

static uint8_t mmio_space_pool[MMIO_SPACE_MAX];
static int mmio_space_free_index = 0;

void *add_mmio_map(unsigned int addr, int len, void (*callback)(unsigned int, int, bool)) {
  int n = nr_map.load(std::memory_order_relaxed);
  quix_assert_as("nr_map < NR_MAP", n < MMIO_NR_MAP);
  quix_assert(mmio_space_free_index + len <= MMIO_SPACE_MAX);
  quix_assert_as("a window with a callback is added while no instruction runs",
                 callback == nullptr || quix_state.load(std::memory_order_relaxed) != RUNNING);
  uint8_t *space = mmio_space_pool + mmio_space_free_index;
  if (callback) memory_observe_windows();
  maps[n] = MMIOMap{addr, addr + (uint32_t)len - 1, space, callback};
  mmio_space_free_index += len;
  nr_map.store(n + 1, std::memory_order_release);
  if (maps[n].high > top.load(std::memory_order_relaxed))
    top.store(maps[n].high, std::memory_order_release);
  return space;
}

// The guest writes window bytes on the emulator thread while the device thread
// copies them to the screen: every byte is accessed atomically (relaxed; a
// refresh may show a partly drawn frame).
unsigned int mmio_read(unsigned int addr, int len, int map_index) {
  quix_assert(len >= 1 && len <= 4);
  const MMIOMap &m = maps[map_index];
  uint32_t value = window_load(m, addr, len);
  if (m.callback) m.callback(addr, len, false);
  // A reference has no device behind the window.
  difftest_skip_ref();
  return value;
}

void mmio_write(unsigned int addr, int len, unsigned int data, int map_index) {
  quix_assert(len >= 1 && len <= 4);
  const MMIOMap &m = maps[map_index];
  window_store(m, addr, len, data);
  if (m.callback) m.callback(addr, len, true);
  difftest_skip_ref();
}

void mmio_copy_out(void *dst, const void *window_bytes, int len) {
  uint8_t *d = static_cast<uint8_t *>(dst);
  const uint8_t *s = static_cast<const uint8_t *>(window_bytes);
  for (int i = 0; i < len; i++) d[i] = __atomic_load_n(s + i, __ATOMIC_RELAXED);
}
