/* The fixtures that wrap another reference: its five entries, bound from
   the library at REFERENCE_PATH (NULL: the program that loaded the
   fixture). */
#ifndef QUIX_TEST_INNER_REF_H
#define QUIX_TEST_INNER_REF_H

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

/* A wrapping fixture calls bind_inner_reference first, which fills these pointers by name; until
   then they are null. Being static, they are separate in each source file that includes the
   header. */
static void (*inner_memcpy_from_dut)(unsigned int, void *, unsigned long);
static void (*inner_getregs)(void *);
static void (*inner_setregs)(const void *);
static void (*inner_exec)(unsigned long);
static void (*inner_init)(void);

static void *inner_entry(void *library, const char *name) {
  void *p = dlsym(library, name);
  if (p == NULL) {
    fprintf(stderr, "wrapping reference: %s\n", dlerror());
    exit(1);
  }
  return p;
}

static void bind_inner_reference(const char *path) {
  /* RTLD_LOCAL keeps the library's difftest_* names, which the wrapper defines too, out of global
     symbol lookup. The handle is never closed, since the pointers lead into the library for as
     long as the process runs. */
  void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "wrapping reference: %s\n", dlerror());
    exit(1);
  }
  inner_memcpy_from_dut = (void (*)(unsigned int, void *, unsigned long))inner_entry(
      library, "difftest_memcpy_from_dut");
  inner_getregs = (void (*)(void *))inner_entry(library, "difftest_getregs");
  inner_setregs = (void (*)(const void *))inner_entry(library, "difftest_setregs");
  inner_exec = (void (*)(unsigned long))inner_entry(library, "difftest_exec");
  inner_init = (void (*)(void))inner_entry(library, "difftest_init");
}

#endif
