/* Prints a greeting on the serial port and ends with a good trap. */
#include <quix.h>

int main(void) {
  quix_puts("Hello, QUIX!\n");
  return 0;
}
