/* Fills the frame buffer again and again for a second while the device thread
   shows it. */
#include <quix.h>

static volatile uint32_t *const fb = (volatile uint32_t *)FB_ADDR;

int main(void) {
  uint32_t start = quix_uptime_ms();
  while (inl(SCREEN_SIZE_PORT) == 0) {
    if (quix_uptime_ms() - start > 5000) {
      quix_puts("no display\n");
      return 1;
    }
  }
  uint32_t frames = 0;
  start = quix_uptime_ms();
  while (quix_uptime_ms() - start < 1000) {
    uint32_t colour = frames * 0x010203;
    for (int i = 0; i < SCREEN_W * SCREEN_H; i += 7) fb[i] = colour;
    quix_check(fb[0] == colour, "frame buffer reads back");
    frames++;
  }
  quix_puts("frames ");
  quix_put_dec(frames);
  quix_putc('\n');
  return quix_failures;
}
