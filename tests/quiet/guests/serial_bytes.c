/* Serial output QUIX must pass on untouched: a colour sequence of the
   guest's own, a line of its own with a bracket, and a last line without a
   line feed. */
#include <quix.h>

int main(void) {
  quix_puts("Hello, QUIX!\n");
  quix_puts("\33[1;31mthe guest's colour\33[0m [not QUIX's]\n");
  quix_puts("no line feed");
  return 0;
}
