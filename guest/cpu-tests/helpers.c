/* The integer helpers of quix.h, built at every optimisation level. Each
   helper's results over a table of values and counts are folded into one
   checksum. The host build checks each checksum against the same fold of C's
   own operators and builtins, which the guest cannot use (they compile to
   shld, shrd, ror, xchg, bt, cwtl, bsf or bsr); the guest's output must be
   the host's. */
#include "report.h"

#ifdef QUIX_NATIVE
#define REFERENCE(v) (v)
#define EXPECTED(got, want) (want)
#else
#define REFERENCE(v) 0
#define EXPECTED(got, want) (got)
#endif

#define NVALUES 24
#define NCOUNTS 70

static uint32_t fold(uint32_t h, uint64_t v) { return (h * 31 + (uint32_t)(v >> 32)) * 31 + (uint32_t)v; }

/* Read at run time, so that no level folds the whole program away. */
static volatile uint32_t seed = 0x2545f491;

static void report_fold(const char *name, uint32_t got, uint32_t want) {
  (void)want;
  report(name, got, EXPECTED(got, want));
}

int main(void) {
  static const uint64_t edges[] = {0, 1, ~0ull, 1ull << 63, ~0ull >> 1, 0xffffffffull, ~0ull << 32, 0x8000ull};
  uint64_t values[NVALUES];
  uint32_t state = seed;
  for (int i = 0; i < NVALUES; i++) {
    uint32_t hi = lcg_next(&state), lo = lcg_next(&state);
    values[i] = i < 8 ? edges[i] : (uint64_t)hi << 32 | lo;
  }

  uint32_t got = 0, want = 0;
  for (int i = 0; i < NVALUES; i++)
    for (unsigned n = 0; n < NCOUNTS; n++) {
      got = fold(got, quix_shl64(values[i], n));
      want = fold(want, REFERENCE(values[i] << (n & 63)));
    }
  report_fold("quix_shl64", got, want);

  got = want = 0;
  for (int i = 0; i < NVALUES; i++)
    for (unsigned n = 0; n < NCOUNTS; n++) {
      got = fold(got, quix_shr64(values[i], n));
      want = fold(want, REFERENCE(values[i] >> (n & 63)));
    }
  report_fold("quix_shr64", got, want);

  got = want = 0;
  for (int i = 0; i < NVALUES; i++)
    for (unsigned n = 0; n < NCOUNTS; n++) {
      got = fold(got, (uint64_t)quix_sar64((int64_t)values[i], n));
      want = fold(want, REFERENCE((uint64_t)((int64_t)values[i] >> (n & 63))));
    }
  report_fold("quix_sar64", got, want);

  got = want = 0;
  for (int i = 0; i < NVALUES; i++)
    for (unsigned n = 0; n < NCOUNTS; n++) {
      uint32_t x = (uint32_t)values[i] ^ (uint32_t)(values[i] >> 32), k = n & 31;
      (void)k;
      got = fold(got, quix_rotl32(x, n));
      got = fold(got, quix_rotr32(x, n));
      want = fold(want, REFERENCE(x << k | x >> ((32 - k) & 31)));
      want = fold(want, REFERENCE(x >> k | x << ((32 - k) & 31)));
    }
  report_fold("quix_rotl32, quix_rotr32", got, want);

  got = want = 0;
  for (int i = 0; i < NVALUES; i++)
    for (unsigned n = 0; n < NCOUNTS; n++) {
      uint32_t x = n & 32 ? (uint32_t)(values[i] >> 32) : (uint32_t)values[i];
      got = fold(got, quix_bit(x, n));
      want = fold(want, REFERENCE((x >> (n & 31)) & 1));
    }
  report_fold("quix_bit", got, want);

  got = want = 0;
  for (int i = 0; i < NVALUES; i++) {
    uint32_t x = (uint32_t)values[i] ^ (uint32_t)(values[i] >> 32);
    uint16_t h = (uint16_t)x;
    got = fold(got, quix_bswap32(x));
    got = fold(got, quix_bswap16(h));
    got = fold(got, (uint32_t)quix_sext16(x));
    want = fold(want, REFERENCE(__builtin_bswap32(x)));
    want = fold(want, REFERENCE((uint16_t)(h >> 8 | h << 8)));
    want = fold(want, REFERENCE((uint32_t)(int32_t)(int16_t)x));
  }
  report_fold("quix_bswap32, quix_bswap16, quix_sext16", got, want);

  /* Every single bit and its neighbours, and the table's values; the
     builtins are undefined for 0, where the helpers give 32. */
  got = want = 0;
  for (int i = 0; i < NVALUES + 32; i++) {
    uint32_t x = i < NVALUES ? (uint32_t)values[i] ^ (uint32_t)(values[i] >> 32) : 1u << (i - NVALUES);
    for (int k = 0; k < 3; k++, x = x * 3 + (uint32_t)k) {
      got = fold(got, (uint32_t)quix_ctz32(x) << 8 | (uint32_t)quix_clz32(x));
      want = fold(want, REFERENCE(x ? (uint32_t)__builtin_ctz(x) << 8 | (uint32_t)__builtin_clz(x) : 32u << 8 | 32));
    }
  }
  report_fold("quix_ctz32, quix_clz32", got, want);

  /* Constant counts, which the optimiser sees once the helper is inlined. */
  got = want = 0;
  for (int i = 0; i < NVALUES; i++) {
    uint64_t v = values[i];
    uint32_t x = (uint32_t)v;
    got = fold(got, quix_shl64(v, 1) ^ quix_shl64(v, 5) ^ quix_shl64(v, 40));
    got = fold(got, quix_shr64(v, 1) ^ quix_shr64(v, 7) ^ quix_shr64(v, 33));
    got = fold(got, (uint64_t)(quix_sar64((int64_t)v, 1) ^ quix_sar64((int64_t)v, 3) ^ quix_sar64((int64_t)v, 63)));
    got = fold(got, quix_rotr32(x, 7) ^ quix_rotl32(x, 3) ^ quix_bit(x, 15));
    want = fold(want, REFERENCE(v << 1 ^ v << 5 ^ v << 40));
    want = fold(want, REFERENCE(v >> 1 ^ v >> 7 ^ v >> 33));
    want = fold(want, REFERENCE((uint64_t)((int64_t)v >> 1 ^ (int64_t)v >> 3 ^ (int64_t)v >> 63)));
    want = fold(want, REFERENCE((x >> 7 | x << 25) ^ (x << 3 | x >> 29) ^ ((x >> 15) & 1)));
  }
  report_fold("constant counts", got, want);

  return (int)quix_failures;
}
