/* A reference that is wrong on purpose: QUIX's own reference, except that
   after instruction CORRUPT_AFTER it flips the low bit of register
   CORRUPT_REGISTER (an index into the register record). Built with HANG
   instead, it never returns from the instruction after CORRUPT_AFTER and
   says so on standard error. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void (*inner_memcpy_from_dut)(unsigned int, void *, unsigned long);
static void (*inner_getregs)(void *);
static void (*inner_setregs)(const void *);
static void (*inner_exec)(unsigned long);
static void (*inner_init)(void);
static unsigned long executed;

static void *entry(void *library, const char *name) {
  void *p = dlsym(library, name);
  if (p == NULL) {
    fprintf(stderr, "corrupt reference: %s\n", dlerror());
    exit(1);
  }
  return p;
}

void difftest_init(void) {
  void *library = dlopen(REFERENCE_PATH, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "corrupt reference: %s\n", dlerror());
    exit(1);
  }
  inner_memcpy_from_dut = (void (*)(unsigned int, void *, unsigned long))entry(library, "difftest_memcpy_from_dut");
  inner_getregs = (void (*)(void *))entry(library, "difftest_getregs");
  inner_setregs = (void (*)(const void *))entry(library, "difftest_setregs");
  inner_exec = (void (*)(unsigned long))entry(library, "difftest_exec");
  inner_init = (void (*)(void))entry(library, "difftest_init");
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
