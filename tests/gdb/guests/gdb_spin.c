/* Never ends: only an interrupt stops it. */
#include <quix.h>

volatile unsigned ticks;

int main(void) {
  for (;;) ticks++;
}
