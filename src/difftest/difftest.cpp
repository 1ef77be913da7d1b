// Placeholder until the differential-testing entry points land.
#include "difftest.h"

extern "C" {
void difftest_memcpy_from_dut(unsigned int, void *, unsigned long) {}
void difftest_getregs(void *) {}
void difftest_setregs(const void *) {}
void difftest_exec(unsigned long) {}
void difftest_init() {}
void init_difftest(char *, long) {}
void difftest_skip_ref() {}
void difftest_skip_dut() {}
void difftest_step(unsigned int) {}
}
