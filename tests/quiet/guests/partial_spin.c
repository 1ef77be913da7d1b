/* Prints part of a line, with no line feed, and never ends. */
#include <quix.h>

volatile unsigned ticks;

int main(void) {
  quix_puts("partial line");
  for (;;) ticks++;
}
