/* Waits for the display to map its frame-buffer window (the screen-size
   port reads 400 x 300 from then on) and checks that a store there does not
   reach guest memory. Traps BAD when that does not happen within 3 s. */
#include <quix.h>

#define SCREEN_SIZE 0x0190012cu

int main(void) {
  volatile uint32_t *fb = (volatile uint32_t *)FB_ADDR;
  /* Before the window exists this is ordinary memory. */
  fb[0] = 0x12345678;
  uint32_t start = quix_uptime_ms();
  while (inl(SCREEN_SIZE_PORT) != SCREEN_SIZE) {
    if (quix_uptime_ms() - start > 3000) {
      quix_puts("window not mapped\n");
      return 1;
    }
  }
  uint32_t first = fb[0];
  fb[1] = 0xa5a5a5a5;
  if (first == 0x12345678 || fb[1] != 0xa5a5a5a5) {
    quix_puts("frame buffer not behind the window\n");
    return 1;
  }
  quix_puts("window mapped after ");
  quix_put_dec(quix_uptime_ms() - start);
  quix_puts(" ms\n");
  return 0;
}
