/* csmith's runtime header for q86 images. It computes the same checksum as
   csmith's own, but takes the bytes of a 64-bit value from its two 32-bit
   halves: csmith's version shifts the 64-bit value, gcc makes that shrd,
   which q86 does not run, and every program would stop in its checksum
   before any of its own code counted. */
#ifndef RANDOM_RUNTIME_H
#define RANDOM_RUNTIME_H

#include <string.h>
#include <float.h>
#include <math.h>

#define __STDC_LIMIT_MACROS
#include "random_inc.h"

static uint32_t crc32_tab[256];
static uint32_t crc32_context = 0xFFFFFFFFUL;

static void crc32_gentab(void) {
  const uint32_t poly = 0xEDB88320UL;
  for (int i = 0; i < 256; i++) {
    uint32_t crc = i;
    for (int j = 0; j < 8; j++) crc = crc & 1 ? (crc >> 1) ^ poly : crc >> 1;
    crc32_tab[i] = crc;
  }
}

static void crc32_byte(uint8_t b) {
  crc32_context = ((crc32_context >> 8) & 0x00FFFFFF) ^ crc32_tab[(crc32_context ^ b) & 0xFF];
}

static void crc32_4bytes(uint32_t val) {
  crc32_byte(val & 0xff);
  crc32_byte((val >> 8) & 0xff);
  crc32_byte((val >> 16) & 0xff);
  crc32_byte((val >> 24) & 0xff);
}

static void transparent_crc(uint64_t val, char *vname, int flag) {
  union { uint64_t v; uint32_t half[2]; } u = { val };
  crc32_4bytes(u.half[0]);
  crc32_4bytes(u.half[1]);
  if (flag) printf("...checksum after hashing %s : %lX\n", vname, crc32_context ^ 0xFFFFFFFFUL);
}

static void transparent_crc_bytes(char *ptr, int nbytes, char *vname, int flag) {
  for (int i = 0; i < nbytes; i++) crc32_byte(ptr[i]);
  if (flag) printf("...checksum after hashing %s : %lX\n", vname, crc32_context ^ 0xFFFFFFFFUL);
}

#endif
