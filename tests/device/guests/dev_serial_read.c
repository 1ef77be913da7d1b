/* Reads the serial data port, which only accepts writes. */
#include <quix.h>

int main(void) {
  quix_puts("before\n");
  return inb(SERIAL_PORT);
}
