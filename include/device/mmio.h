// Memory-mapped I/O: windows of guest physical addresses backed by a pool.
#ifndef QUIX_DEVICE_MMIO_H
#define QUIX_DEVICE_MMIO_H

#include "common.h"
#include "memory/observers.h"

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
// The highest address of any window; 0 while there is none.
extern std::atomic<uint32_t> top;
// The bus reads the table and the window bytes, which the device thread
// writes or reads at the same time, with these accesses (relaxed, the count
// of windows acquire). gcc keeps
// every std::atomic access in place and forgets at each one what it knew of
// memory; in the middle of an instruction that would cost the decode and
// execute helpers their folded operand kinds and widths at every bus access.
// Aligned loads and stores of these sizes are atomic on x86.
#if defined(__x86_64__) || defined(__i386__)
// An acquire load: x86 never reorders a load with a later load, and the
// compiler keeps the later reads behind it (published_maps).
template <class T> static inline T load_acquire(const std::atomic<T> &a) {
  static_assert(sizeof(T) == 4, "32-bit fields only");
  T v;
  asm("movl %1, %0" : "=r"(v) : "m"(a));
  return v;
}
// addr > top, in one comparison with the field in memory.
static inline bool above_windows(uint32_t addr) {
  bool above;
  asm("cmpl %[top], %[addr]" : "=@cca"(above) : [addr] "r"(addr), [top] "m"(top));
  return above;
}
// On x86 a load is not reordered with a later load; the empty asm keeps the
// compiler from reading the entries before the count (the acquire side of
// add_mmio_map's release).
static inline const MMIOMap *published_maps(int n) {
  const MMIOMap *m = maps;
  asm("" : "+r"(m) : "r"(n));
  return m;
}
static inline uint8_t load_byte(const uint8_t *p) {
  uint8_t v;
  asm("movb %1, %0" : "=q"(v) : "m"(*p));
  return v;
}
static inline void store_byte(uint8_t *p, uint8_t v) { asm("movb %1, %0" : "=m"(*p) : "q"(v)); }
#else
template <class T> static inline T load_acquire(const std::atomic<T> &a) {
  return a.load(std::memory_order_acquire);
}
static inline bool above_windows(uint32_t addr) { return addr > top.load(std::memory_order_acquire); }
static inline const MMIOMap *published_maps(int) { return maps; }
static inline uint8_t load_byte(const uint8_t *p) { return __atomic_load_n(p, __ATOMIC_RELAXED); }
static inline void store_byte(uint8_t *p, uint8_t v) { __atomic_store_n(p, v, __ATOMIC_RELAXED); }
#endif
} // namespace mmio_impl

void *add_mmio_map(unsigned int addr, int len, void (*callback)(unsigned int, int, bool));
unsigned int mmio_read(unsigned int addr, int len, int map_index);
void mmio_write(unsigned int addr, int len, unsigned int data, int map_index);

// On every bus access of the display build: a scan of at most two windows.
// Guest code, data and stack lie above the frame buffer, so an ordinary
// access leaves after one comparison with the highest window address.
static inline int is_mmio(uint32_t addr) {
  using namespace mmio_impl;
  if (likely(above_windows(addr))) return -1;
  int n = load_acquire(nr_map);
  const MMIOMap *m = published_maps(n);
  for (int i = 0; i < n; i++)
    if (addr <= m[i].high && m[i].low <= addr) return i;
  return -1;
}

namespace mmio_impl {
// The bytes of an access in window m, little-endian. Bytes that run past the
// window's end read as zero and are dropped on write, so nothing outside the
// window is touched.
static inline uint32_t window_load(const MMIOMap &m, uint32_t addr, int len) {
  uint32_t offset = addr - m.low, value = 0;
  for (int i = 0; i < len && offset + i <= m.high - m.low; i++)
    value |= (uint32_t)load_byte(m.space + offset + i) << (8 * i);
  return value;
}

static inline void window_store(const MMIOMap &m, uint32_t addr, int len, uint32_t data) {
  uint32_t offset = addr - m.low;
  for (int i = 0; i < len && offset + i <= m.high - m.low; i++)
    store_byte(m.space + offset + i, (uint8_t)(data >> (8 * i)));
}
} // namespace mmio_impl

// mmio_read and mmio_write as the bus inlines them. Unobserved, there is
// nothing to call, so the instruction around the access keeps what the
// compiler knows of it; observed, the out-of-line forms run.
static inline uint32_t mmio_bus_read(uint32_t addr, int len, int index) {
  if (unlikely(memory_observes_windows())) return mmio_read(addr, len, index);
  return mmio_impl::window_load(mmio_impl::maps[index], addr, len);
}

static inline void mmio_bus_write(uint32_t addr, int len, uint32_t data, int index) {
  if (unlikely(memory_observes_windows())) return mmio_write(addr, len, data, index);
  mmio_impl::window_store(mmio_impl::maps[index], addr, len, data);
}

// The device thread's copy of window bytes that the guest may be writing.
void mmio_copy_out(void *dst, const void *window_bytes, int len);

#endif
