/* Writes the keyboard data port, which only accepts reads. */
#include <quix.h>

int main(void) {
  quix_puts("before\n");
  outl(KBD_DATA_PORT, 1);
  return 0;
}
