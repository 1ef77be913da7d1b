/* A reference that keeps its registers in a global named like QUIX's own
   register file, `cpu`, and is linked without -Bsymbolic or a version
   script: each instruction runs on QUIX's own reference, which is handed
   these registers first. */
#include "inner_ref.h"

#include <stdint.h>
#include <string.h>

uint32_t cpu[9];

void difftest_init(void) {
  bind_inner_reference(REFERENCE_PATH);
  inner_init();
}

void difftest_memcpy_from_dut(unsigned int dest, void *src, unsigned long n) {
  inner_memcpy_from_dut(dest, src, n);
}

void difftest_getregs(void *r) { memcpy(r, cpu, sizeof cpu); }

void difftest_setregs(const void *r) { memcpy(cpu, r, sizeof cpu); }

void difftest_exec(unsigned long n) {
  for (unsigned long i = 0; i < n; i++) {
    inner_setregs(cpu);
    inner_exec(1);
    inner_getregs(cpu);
  }
}
