// Guest physical memory and the memory bus.
#ifndef QUIX_MEMORY_H
#define QUIX_MEMORY_H

#include "common.h"
#include "memory/observers.h"

#include <cstring>

#ifndef QUIX_DISPLAY
#define QUIX_DISPLAY 0
#endif

#if QUIX_DISPLAY
#include "device/mmio.h"
#endif

constexpr uint32_t PMEM_SIZE = 128 * 1024 * 1024;
constexpr uint32_t IMAGE_BASE = 0x100000;

extern uint8_t pmem[PMEM_SIZE];

// Mask of an access of 0..4 bytes; constant here so that a fetch of a known
// length folds it into the load.
inline constexpr uint32_t bus_len_mask[5] = {0, 0xff, 0xffff, 0xffffff, 0xffffffff};

[[noreturn]] void pmem_out_of_bound(uint32_t addr);

static inline uint32_t pmem_read(uint32_t addr, int len) {
  // A 2- or 4-byte access starting in the last bytes would run past the array.
  if (unlikely(addr > PMEM_SIZE - 4)) {
    if (addr >= PMEM_SIZE || addr + (uint32_t)len > PMEM_SIZE) pmem_out_of_bound(addr);
    // Byte by byte: a copy into a local would give every caller a stack frame.
    uint32_t v = 0;
    for (int i = 0; i < len; i++) v |= (uint32_t)pmem[addr + i] << (8 * i);
    return v;
  }
  uint32_t v;
  std::memcpy(&v, pmem + addr, 4);
  return v & bus_len_mask[len];
}

static inline void pmem_write(uint32_t addr, uint32_t data, int len) {
  if (unlikely(addr > PMEM_SIZE - 4) && (addr >= PMEM_SIZE || addr + (uint32_t)len > PMEM_SIZE))
    pmem_out_of_bound(addr);
  // Widest first, and no copy out of a local: that would need a stack frame.
  if (likely(len == 4)) {
    std::memcpy(pmem + addr, &data, 4);
    return;
  }
  if (len == 2 || len == 3) {
    uint16_t h = (uint16_t)data;
    std::memcpy(pmem + addr, &h, 2);
    if (len == 3) pmem[addr + 2] = (uint8_t)(data >> 16);
    return;
  }
  pmem[addr] = (uint8_t)data;
}

// The window test comes first on its own, so that the scan behind it is laid
// out away from the path of an ordinary access.
static inline uint32_t paddr_read(uint32_t addr, int len) {
#if QUIX_DISPLAY
  if (unlikely(!mmio_impl::above_windows(addr))) {
    int index = is_mmio(addr);
    if (index != -1) return mmio_bus_read(addr, len, index);
  }
#endif
  return pmem_read(addr, len);
}

static inline void paddr_write(uint32_t addr, uint32_t data, int len) {
#if QUIX_DISPLAY
  if (unlikely(!mmio_impl::above_windows(addr))) {
    int index = is_mmio(addr);
    if (index != -1) return mmio_bus_write(addr, len, data, index);
  }
#endif
  pmem_write(addr, data, len);
}

// The bus takes an access of len bytes at addr without its fatal stop:
// inside guest memory, or (quix) in a window.
static inline bool bus_reaches(uint32_t addr, int len) {
#if QUIX_DISPLAY
  if (!mmio_impl::above_windows(addr) && is_mmio(addr) != -1) return true;
#endif
  return addr < PMEM_SIZE && PMEM_SIZE - addr >= (uint32_t)len;
}

// An x86 instruction is at most this long.
constexpr uint32_t MAX_INSTR_LEN = 15;

// Code in plain memory: from pc on, the longest instruction (each byte read
// as 4 bytes) lies inside guest memory and, in quix, above every window, so
// none of its bytes is in one. The steps read such an instruction's bytes
// with pmem_fetch: the bus's bound check and window test would find nothing
// else. A window that the device thread adds during the instruction counts
// from the next one on, as if it had appeared between the two.
constexpr uint32_t PLAIN_CODE_END = PMEM_SIZE - 32;
static_assert(PMEM_SIZE - PLAIN_CODE_END >= MAX_INSTR_LEN + 3, "room for the longest instruction");
static inline bool code_is_plain(uint32_t pc) {
  if (pc > PLAIN_CODE_END) return false;
#if QUIX_DISPLAY
  return mmio_impl::above_windows(pc);
#else
  return true;
#endif
}

static inline uint32_t pmem_fetch(uint32_t addr, int len) {
  uint32_t v;
  std::memcpy(&v, pmem + addr, 4);
  return v & bus_len_mask[len];
}

// The gdb stub's watchpoints see the CPU's data accesses here; its fetches
// read the bus with paddr_read and never reach the hook. Watched, the loop
// dispatches through table_steps; the inlined steps assume no watch, so the
// test folds away in them.
void bus_watch_access(uint32_t addr, int len, bool is_write);

// No paging or segmentation: a virtual address is the physical address.
static inline uint32_t vaddr_read(uint32_t addr, int len) {
  if (unlikely(memory_watches_data())) bus_watch_access(addr, len, false);
  return paddr_read(addr, len);
}
static inline void vaddr_write(uint32_t addr, uint32_t data, int len) {
  if (unlikely(memory_watches_data())) bus_watch_access(addr, len, true);
  paddr_write(addr, data, len);
}

#endif
