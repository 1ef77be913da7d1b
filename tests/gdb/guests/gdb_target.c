/* The program the gdb tests debug: calls with arguments, a loop over a
   global that a watchpoint can stop on, and an exit code that depends on
   what the debugger changes. */
#include <quix.h>

volatile int counter;
int total;

int add(int a, int b) {
  int sum = a + b;
  return sum;
}

static int square(int x) { return x * x; }

int compute(int n) {
  int sum = 0;
  for (int i = 0; i < n; i++) {
    sum = add(sum, square(i));
    counter = counter + 1;
  }
  return sum;
}

int main(void) {
  total = compute(5);
  quix_puts("total ");
  quix_put_dec(total);
  quix_puts("\n");
  return total == 30 ? 0 : 1;
}
