#include "device/port-io.h"

#include <atomic>

// Three spare bytes: a register may be addressed at the last port and read as
// a word by its device.
static uint8_t pio_space[PORT_IO_SPACE_MAX + 3];
static PIOMap maps[PIO_NR_MAP];
// Published with release after the entry is complete: the display registers
// from the device thread while the emulator thread scans the table.
static std::atomic<int> nr_map{0};

void *add_pio_map(unsigned short addr, int len, void (*callback)(unsigned short, int, bool)) {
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

template <unsigned long Bytes> unsigned int pio_read_common(unsigned short addr) {
  quix_guest_assert(QUIX_FAULT_DEVICE, addr + Bytes - 1 < PORT_IO_SPACE_MAX);
  pio_callback(addr, Bytes, false);
  return pio_reg_load(pio_space + addr, Bytes);
}

template <unsigned long Bytes> void pio_write_common(unsigned short addr, unsigned int data) {
  quix_guest_assert(QUIX_FAULT_DEVICE, addr + Bytes - 1 < PORT_IO_SPACE_MAX);
  pio_reg_store(pio_space + addr, data, Bytes);
  pio_callback(addr, Bytes, true);
}

template unsigned int pio_read_common<1>(unsigned short);
template unsigned int pio_read_common<2>(unsigned short);
template unsigned int pio_read_common<4>(unsigned short);
template void pio_write_common<1>(unsigned short, unsigned int);
template void pio_write_common<2>(unsigned short, unsigned int);
template void pio_write_common<4>(unsigned short, unsigned int);
