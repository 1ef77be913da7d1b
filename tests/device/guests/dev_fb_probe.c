/* What the frame-buffer range is before and after the display appears. */
#include <quix.h>

static volatile uint32_t *const fb = (volatile uint32_t *)FB_ADDR;

int main(void) {
  int early = inl(SCREEN_SIZE_PORT) == 0;
  if (early) fb[0] = 0xdeadbeef;
  uint32_t start = quix_uptime_ms();
  while (inl(SCREEN_SIZE_PORT) == 0 && quix_uptime_ms() - start < 1000) {}
  quix_puts("screen ");
  quix_put_hex(inl(SCREEN_SIZE_PORT));
  quix_puts(early ? " early " : " late ");
  quix_put_hex(fb[0]);
  fb[1] = 0x11223344;
  quix_putc(' ');
  quix_put_hex(((volatile uint8_t *)FB_ADDR)[5]);
  quix_putc('\n');
  return 0;
}
