/* libgcc's bit-count routines as the runtime provides them, through the
   builtins that gcc turns into calls at -march=i386 (popcount, popcountll,
   ctzll, ffsll, clrsbll) and by name for the others (gcc expands
   __builtin_ctz, clz, ffs, clrsb and parity inline with bsf, bsr and the
   parity flag). Each is checked against values worked out by hand and
   against a bit-by-bit count over a table of values; the host build also
   checks them against the builtins that gcc expands inline, as the host
   processor computes them. */
#include "report.h"

int __popcountsi2(unsigned x);
int __popcountdi2(unsigned long long x);
int __ctzsi2(unsigned x);
int __ctzdi2(unsigned long long x);
int __clzsi2(unsigned x);
int __clzdi2(unsigned long long x);
int __ffssi2(int x);
int __ffsdi2(long long x);
int __clrsbsi2(int x);
int __clrsbdi2(long long x);
int __paritysi2(unsigned x);
int __paritydi2(unsigned long long x);

/* The six answers for one value, in the order of the struct below. */
struct counts {
  int popcount, ctz, clz, ffs, clrsb, parity;
};

/* The values pass through quix_opaque, so that no level folds a builtin of
   a known value at compile time. */
static struct counts routines32(uint32_t x) {
  x = quix_opaque(x);
  struct counts c = {__builtin_popcount(x), __ctzsi2(x), __clzsi2(x), __ffssi2((int)x), __clrsbsi2((int)x),
                     __paritysi2(x)};
  return c;
}

static struct counts routines64(uint64_t x) {
  x = quix_pair(quix_opaque((uint32_t)(x >> 32)), quix_opaque((uint32_t)x));
  struct counts c = {__builtin_popcountll(x), __builtin_ctzll(x), __clzdi2(x), __builtin_ffsll((long long)x),
                     __builtin_clrsbll((long long)x), __paritydi2(x)};
  return c;
}

/* The same counts bit by bit, from the top bit down. */
static struct counts by_bits(uint64_t x, int width) {
  struct counts c = {0, width, width, 0, 0, 0};
  int top = (int)quix_bit((uint32_t)(x >> 32), 31);
  if (width == 32) top = (int)quix_bit((uint32_t)x, 31);
  int same = 1;
  for (int i = width - 1; i >= 0; i--) {
    int b = (int)quix_bit(i >= 32 ? (uint32_t)(x >> 32) : (uint32_t)x, (unsigned)i);
    c.popcount += b;
    if (b) {
      c.ctz = i;
      c.ffs = i + 1;
      if (c.clz == width) c.clz = width - 1 - i;
    }
    if (i < width - 1 && same && b == top) c.clrsb++;
    else if (i < width - 1) same = 0;
  }
  c.parity = c.popcount & 1;
  return c;
}

static int same_counts(struct counts a, struct counts b) {
  return a.popcount == b.popcount && a.ctz == b.ctz && a.clz == b.clz && a.ffs == b.ffs && a.clrsb == b.clrsb &&
         a.parity == b.parity;
}

static uint32_t fold(uint32_t h, struct counts c) {
  return ((((h * 31 + (uint32_t)c.popcount) * 31 + (uint32_t)c.ctz) * 31 + (uint32_t)c.clz) * 31 +
          (uint32_t)c.ffs) * 31 + (uint32_t)(c.clrsb << 1 | c.parity);
}

/* Read at run time, so that no level folds the whole program away. */
static volatile uint32_t seed = 0x1b873593;

int main(void) {
  static const struct { uint32_t x; struct counts c; } hand32[] = {
      {0, {0, 32, 32, 0, 31, 0}},
      {1, {1, 0, 31, 1, 30, 1}},
      {0x80000000u, {1, 31, 0, 32, 0, 1}},
      {0xffffffffu, {32, 0, 0, 1, 31, 0}},
      {0x7fffffffu, {31, 0, 1, 1, 0, 1}},
      {0x00f00000u, {4, 20, 8, 21, 7, 0}},
      {0xfffe0000u, {15, 17, 0, 18, 14, 1}},
      {0x12345678u, {13, 3, 3, 4, 2, 1}},
  };
  static const struct { uint64_t x; struct counts c; } hand64[] = {
      {0, {0, 64, 64, 0, 63, 0}},
      {1, {1, 0, 63, 1, 62, 1}},
      {1ull << 63, {1, 63, 0, 64, 0, 1}},
      {~0ull, {64, 0, 0, 1, 63, 0}},
      {1ull << 32, {1, 32, 31, 33, 30, 1}},
      {0x80000000ull, {1, 31, 32, 32, 31, 1}},
      {0xffffffff00000000ull, {32, 32, 0, 33, 31, 0}},
      {0x123456789abcdef0ull, {32, 4, 3, 5, 2, 0}},
  };
  for (unsigned i = 0; i < sizeof hand32 / sizeof hand32[0]; i++) {
    quix_check(same_counts(routines32(hand32[i].x), hand32[i].c), "32-bit routines: a value worked out by hand");
    quix_check(same_counts(by_bits(hand32[i].x, 32), hand32[i].c), "32-bit count by bits: a value worked out by hand");
  }
  for (unsigned i = 0; i < sizeof hand64 / sizeof hand64[0]; i++) {
    quix_check(same_counts(routines64(hand64[i].x), hand64[i].c), "64-bit routines: a value worked out by hand");
    quix_check(same_counts(by_bits(hand64[i].x, 64), hand64[i].c), "64-bit count by bits: a value worked out by hand");
  }

  /* Single bits, their neighbours and pseudo-random values, each also
     negated; 0 is among the hand-worked values. */
  uint32_t state = seed, h32 = 0, h64 = 0;
  for (int i = 0; i < 192; i++) {
    uint32_t hi = lcg_next(&state), lo = lcg_next(&state);
    uint64_t x = i < 64 ? quix_shl64(1, (unsigned)i) : i < 128 ? quix_shl64(1, (unsigned)i) - 1 : quix_pair(hi, lo);
    for (int neg = 0; neg < 2; neg++, x = 0 - x) {
      uint32_t w = i & 32 ? (uint32_t)(x >> 32) : (uint32_t)x;
      if (i >= 128) w ^= (uint32_t)(x >> 32);
      struct counts c32 = routines32(w), c64 = routines64(x);
      quix_check(same_counts(c32, by_bits(w, 32)), "32-bit routines against the count by bits");
      quix_check(same_counts(c64, by_bits(x, 64)), "64-bit routines against the count by bits");
      h32 = fold(h32, c32);
      h64 = fold(h64, c64);
#ifdef QUIX_NATIVE
      /* The host processor's bsf, bsr and parity flag (ctz and clz are
         undefined for 0); the other builtins are calls to the runtime. */
      if (w) {
        struct counts host = {c32.popcount, __builtin_ctz(w), __builtin_clz(w), __builtin_ffs((int)w),
                              __builtin_clrsb((int)w), __builtin_parity(w)};
        quix_check(same_counts(c32, host), "32-bit routines against the host's builtins");
      }
      if (x) {
        struct counts host = c64;
        host.clz = __builtin_clzll(x);
        host.parity = __builtin_parityll(x);
        quix_check(same_counts(c64, host), "64-bit routines against the host's builtins");
      }
#endif
    }
  }
  report("32-bit counts", h32, h32);
  report("64-bit counts", h64, h64);
  return (int)quix_failures;
}
