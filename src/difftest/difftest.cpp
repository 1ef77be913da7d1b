// Differential testing: the entry points through which another emulator
// drives this one as its reference, and the hooks of the test side, which
// this system does not bind to a reference.
#include "difftest.h"

#include "cpu/reg.h"
#include "memory/memory.h"
#include "monitor/monitor.h"

#include <cstring>

static bool is_skip_ref = false;
static bool is_skip_dut = false;

static void (*ref_exec)(unsigned long n) = nullptr;
static void (*ref_getregs)(void *r) = nullptr;
static void (*ref_setregs)(const void *r) = nullptr;

extern "C" {

// Straight into guest memory, past any device window.
void difftest_memcpy_from_dut(unsigned int dest, void *src, unsigned long n) {
  Assert(n <= PMEM_SIZE && dest <= PMEM_SIZE - n,
         "difftest copy of %lu bytes to 0x%08x does not fit in guest memory", n, dest);
  if (n != 0) std::memcpy(pmem + dest, src, n);
}

// The register block is the nine words of cpu; the flags are not in it.
void difftest_getregs(void *r) { std::memcpy(r, &cpu, sizeof(cpu)); }

void difftest_setregs(const void *r) { std::memcpy(&cpu, r, sizeof(cpu)); }

void difftest_exec(unsigned long n) { cpu_exec(n); }

void difftest_init() {}

void init_difftest(char *, long) {}

void difftest_skip_ref() { is_skip_ref = true; }

void difftest_skip_dut() { is_skip_dut = true; }

void difftest_step(unsigned int) {
  if (is_skip_dut) {
    is_skip_dut = false;
    return;
  }
  // Nothing binds a reference; calling through a null entry would crash.
  Assert(ref_exec != nullptr && ref_getregs != nullptr && ref_setregs != nullptr,
         "difftest_step: no reference emulator is bound");
  if (is_skip_ref) {
    ref_setregs(&cpu);
    is_skip_ref = false;
    return;
  }
  CPU_state ref_r;
  ref_exec(1);
  ref_getregs(&ref_r);
  quix_state.store(ABORT, std::memory_order_relaxed);
}
}
