/* Deep and wide recursion: Takeuchi's function and naive Fibonacci. Almost
   every few instructions are a call or a return. */
#include "workload.h"

const char workload_name[] = "recursion";

/* Counting calls in memory keeps the functions impure, so the compiler
   cannot hoist them out of the repetition loop. */
static uint32_t calls;

__attribute__((noinline)) static uint32_t tak(uint32_t x, uint32_t y, uint32_t z) {
  calls++;
  if (y >= x) return z;
  return tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y));
}

__attribute__((noinline)) static uint32_t fib(uint32_t n) {
  calls++;
  return n < 2 ? n : fib(n - 1) + fib(n - 2);
}

uint32_t workload_run(void) {
  uint32_t h = CHECKSUM_SEED;
  for (uint32_t rep = 0; rep < SCALE; rep++) {
    h = mix(h, tak(12 + (rep & 3), 8, 4));
    h = mix(h, fib(16 + (rep & 1)));
  }
  return mix(h, calls);
}
