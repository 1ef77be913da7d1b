/* Never ends: only an interrupt stops it. Its one line of output has no
   line feed, so it stays in the output buffer until something flushes it. */
#include <quix.h>

volatile unsigned ticks;

int main(void) {
  quix_puts("spinning");
  for (;;) ticks++;
}
