/* A reference that is wrong on purpose: QUIX's own reference, except that
   after instruction CORRUPT_AFTER it flips the low bit of register
   CORRUPT_REGISTER (an index into the register record). Built with HANG
   instead, it never returns from the instruction after CORRUPT_AFTER and
   says so on standard error. */
#include "inner_ref.h"

#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

static unsigned long executed;

void difftest_init(void) {
  bind_inner_reference(REFERENCE_PATH);
  inner_init();
}

void difftest_memcpy_from_dut(unsigned int dest, void *src, unsigned long n) {
  inner_memcpy_from_dut(dest, src, n);
}

void difftest_getregs(void *r) { inner_getregs(r); }

void difftest_setregs(const void *r) { inner_setregs(r); }

void difftest_exec(unsigned long n) {
  for (unsigned long i = 0; i < n; i++) {
    executed++;
#ifdef HANG
    if (executed > CORRUPT_AFTER) {
      fputs("corrupt reference: hanging\n", stderr);
      for (;;) pause();
    }
    inner_exec(1);
#else
    inner_exec(1);
    if (executed == CORRUPT_AFTER) {
      uint32_t r[9];
      inner_getregs(r);
      r[CORRUPT_REGISTER] ^= 1;
      inner_setregs(r);
    }
#endif
  }
}
