/* Shared by the CPU test programs: print a named result, check it against the
   value worked out on the host, count a mismatch as a failure. */
#ifndef CPU_TESTS_REPORT_H
#define CPU_TESTS_REPORT_H

#include <quix.h>

static inline void report(const char *name, uint32_t value, uint32_t expected) {
  quix_puts(name);
  quix_puts(" = ");
  quix_put_hex(value);
  quix_putc('\n');
  quix_check(value == expected, name);
}

static inline void report64(const char *name, uint64_t value, uint64_t expected) {
  quix_puts(name);
  quix_puts(" = ");
  quix_put_hex((uint32_t)(value >> 32));
  quix_putc(':');
  quix_put_hex((uint32_t)value);
  quix_putc('\n');
  quix_check(value == expected, name);
}

/* The usual 32-bit LCG, so the host and the guest see the same data. */
static inline uint32_t lcg_next(uint32_t *state) {
  *state = *state * 1103515245u + 12345u;
  return *state;
}

#endif
