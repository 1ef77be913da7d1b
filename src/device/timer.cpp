// Timer: the RTC port and the interrupt request of each clock tick.
#include "cpu/intr.h"
#include "device/device.h"
#include "device/port-io.h"
#include "monitor/monitor.h"

#include <sys/time.h>

constexpr int RTC_PORT = 0x48;

static uint8_t *rtc_port_base;
static uint32_t startup_milli;

// Milliseconds, rounded; the product wraps modulo 2^32 and differences of such
// values stay correct across the wrap.
static uint32_t host_time_milli() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  return (uint32_t)now.tv_sec * 1000u + ((uint32_t)now.tv_usec + 500u) / 1000u;
}

uint32_t host_get_uptime_milli() { return host_time_milli() - startup_milli; }

// Neither the port nor the length is tested: any read inside the block
// refreshes the whole register. A write leaves its bytes until the next read.
static void rtc_io_handler(unsigned short, int, bool is_write) {
  if (!is_write) pio_reg_store(rtc_port_base, host_get_uptime_milli(), 4);
}

void init_timer() {
  rtc_port_base = static_cast<uint8_t *>(add_pio_map(RTC_PORT, 4, rtc_io_handler));
  startup_milli = host_time_milli();
}

// Runs in the clock's signal handler: one relaxed load.
void timer_intr() {
  if (quix_state.load(std::memory_order_relaxed) == RUNNING) dev_raise_intr();
}
