/* Prints the real-time clock once a second for ten seconds, by polling. */
#include <quix.h>

int main(void) {
  uint32_t next = quix_uptime_ms() + 1000;
  for (int ticks = 1; ticks <= 10; ticks++) {
    uint32_t now;
    while ((int32_t)((now = quix_uptime_ms()) - next) < 0) {}
    quix_puts("clock: ");
    quix_put_dec(now);
    quix_puts(" ms\n");
    next += 1000;
  }
  return 0;
}
