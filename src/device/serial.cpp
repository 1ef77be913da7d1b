// Serial port: each byte written to the data port goes to standard output.
#include "device/device.h"
#include "device/port-io.h"
#include "monitor/output.h"

constexpr int SERIAL_PORT = 0x3f8;
constexpr int SERIAL_LSR_PORT = 0x3fd;
// Line status: the transmitter is always empty.
constexpr uint8_t LSR_TX_READY = 0x20;

static uint8_t *serial_ch_base;
static uint8_t *serial_lsr_base;
// Standard output, or under -q the guest's own stream on it.
static FILE *serial_out;

static void serial_ch_io_handler(unsigned short, int len, bool is_write) {
  quix_guest_assert(QUIX_FAULT_DEVICE, is_write);
  quix_guest_assert(QUIX_FAULT_DEVICE, len == 1);
  int ch = (int)pio_reg_load(serial_ch_base, 1);
  std::putc(ch, serial_out);
  if (ch == '\n') std::fflush(serial_out);
}

void init_serial() {
  serial_out = guest_output();
  serial_ch_base = static_cast<uint8_t *>(add_pio_map(SERIAL_PORT, 1, serial_ch_io_handler));
  serial_lsr_base = static_cast<uint8_t *>(add_pio_map(SERIAL_LSR_PORT, 1, nullptr));
  pio_reg_store(serial_lsr_base, LSR_TX_READY, 1);
}
