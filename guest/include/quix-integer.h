/* Integer operations that gcc compiles, for ordinary C, to i386 instructions
   the emulated processor lacks; these versions keep to the subset at every
   optimisation level. The opcode checker's hints point here. */
#ifndef QUIX_INTEGER_H
#define QUIX_INTEGER_H

#include <stdint.h>

/* An empty asm hides a value from the optimiser, so that the shifts and ors
   around it are not combined back into shld, shrd, ror, bt or xchg. It costs
   no instruction. */
static inline uint32_t quix_opaque(uint32_t v) {
  __asm__("" : "+r"(v));
  return v;
}

static inline uint64_t quix_pair(uint32_t hi, uint32_t lo) { return (uint64_t)hi << 32 | lo; }

/* 64-bit shifts (shld, shrd otherwise); the count is taken mod 64. */
static inline uint64_t quix_shl64(uint64_t x, unsigned n) {
  uint32_t lo = (uint32_t)x, hi = (uint32_t)(x >> 32);
  n &= 63;
  if (n >= 32) return quix_pair(lo << (n - 32), 0);
  if (n == 0) return x;
  return quix_pair(quix_opaque(hi << n) | lo >> (32 - n), lo << n);
}

static inline uint64_t quix_shr64(uint64_t x, unsigned n) {
  uint32_t lo = (uint32_t)x, hi = (uint32_t)(x >> 32);
  n &= 63;
  if (n >= 32) return quix_pair(0, hi >> (n - 32));
  if (n == 0) return x;
  return quix_pair(hi >> n, quix_opaque(lo >> n) | hi << (32 - n));
}

static inline int64_t quix_sar64(int64_t x, unsigned n) {
  uint32_t lo = (uint32_t)x, hi = (uint32_t)((uint64_t)x >> 32);
  uint32_t sign = (uint32_t)((int32_t)hi >> 31);
  n &= 63;
  if (n >= 32) return (int64_t)quix_pair(sign, (uint32_t)((int32_t)hi >> (n - 32)));
  if (n == 0) return x;
  return (int64_t)quix_pair((uint32_t)((int32_t)hi >> n), quix_opaque(lo >> n) | hi << (32 - n));
}

/* Rotates (ror otherwise); the count is taken mod 32. */
static inline uint32_t quix_rotl32(uint32_t x, unsigned n) {
  n &= 31;
  return n ? quix_opaque(x << n) | x >> (32 - n) : x;
}

static inline uint32_t quix_rotr32(uint32_t x, unsigned n) {
  n &= 31;
  return n ? quix_opaque(x >> n) | x << (32 - n) : x;
}

/* Byte order (xchg %ah,%al otherwise; bswap is not an i386 instruction). */
static inline uint16_t quix_bswap16(uint16_t x) {
  return (uint16_t)(quix_opaque((uint32_t)x >> 8) | ((uint32_t)x & 0xff) << 8);
}

static inline uint32_t quix_bswap32(uint32_t x) {
  return quix_opaque(x >> 24) | (quix_opaque(x >> 8) & 0xff00) | (quix_opaque(x << 8) & 0xff0000) | x << 24;
}

/* Bit n of x, the count taken mod 32 (bt otherwise, at -Os). */
static inline uint32_t quix_bit(uint32_t x, unsigned n) { return quix_opaque(x >> (n & 31)) & 1; }

/* The low 16 bits of x as a signed number (cwtl otherwise, at every level:
   -O0 widens a 16-bit value in %ax, -O2 where it is loaded into %ax). */
static inline int32_t quix_sext16(uint32_t x) { return (int32_t)quix_opaque(x << 16) >> 16; }

/* Trailing and leading zero bits (bsf, bsr otherwise: __builtin_ctz, clz
   and ffs), by halving. Unlike the builtins they are defined for 0: both
   give 32, as tzcnt and lzcnt do. */
static inline int quix_ctz32(uint32_t x) {
  int n = 0;
  if (!x) return 32;
  if (!(x & 0xffff)) n += 16, x = quix_opaque(x >> 16);
  if (!(x & 0xff)) n += 8, x = quix_opaque(x >> 8);
  if (!(x & 0xf)) n += 4, x = quix_opaque(x >> 4);
  if (!(x & 3)) n += 2, x = quix_opaque(x >> 2);
  return n + (int)(~x & 1);
}

static inline int quix_clz32(uint32_t x) {
  int n = 0;
  if (!x) return 32;
  if (x < 1u << 16) n += 16, x = quix_opaque(x << 16);
  if (x < 1u << 24) n += 8, x = quix_opaque(x << 8);
  if (x < 1u << 28) n += 4, x = quix_opaque(x << 4);
  if (x < 1u << 30) n += 2, x = quix_opaque(x << 2);
  return n + (int)(~x >> 31);
}

#endif
