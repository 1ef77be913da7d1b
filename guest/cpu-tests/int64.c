/* 64-bit arithmetic on a 32-bit machine: carries and borrows between the
   halves, widening multiplies, the runtime's 64-bit division, comparisons.
   Shifts stay at 32 bits (the subset has no double-precision shifts). */
#include "report.h"

/* Each factor is widened to 64 bits before the multiply. 20! is the largest factorial that fits in
   64 bits, so a larger n wraps; 0 and 1 skip the loop and give 1. */
__attribute__((noinline)) static uint64_t factorial(uint32_t n) {
  uint64_t r = 1;
  for (uint32_t i = 2; i <= n; i++) r *= i;
  return r;
}

/* After k passes a holds the k-th Fibonacci number and b the next one, so n = 0 returns 0. */
__attribute__((noinline)) static uint64_t fib64(uint32_t n) {
  uint64_t a = 0, b = 1;
  while (n--) {
    uint64_t t = a + b;
    a = b;
    b = t;
  }
  return a;
}

/* The cast has to come before the multiply, or the product would be cut to 32 bits. In main, (2^32
   - 5) * (2^32 - 15) is 2^64 - 20 * 2^32 + 75, hence the halves 0xffffffec and 0x4b. */
__attribute__((noinline)) static uint64_t mul_full(uint32_t a, uint32_t b) { return (uint64_t)a * b; }

__attribute__((noinline)) static int64_t mul_signed(int32_t a, int32_t b) { return (int64_t)a * b; }

/* Square-and-multiply over the bits of exp, lowest first. Both running values are reduced after
   each multiply, so they fit 32 bits and their products fit 64. mod must not be zero. */
__attribute__((noinline)) static uint32_t pow_mod(uint32_t base, uint32_t exp, uint32_t mod) {
  uint64_t r = 1, b = base % mod;
  while (exp) {
    if (exp & 1) r = r * b % mod;
    b = b * b % mod;
    exp >>= 1;
  }
  return (uint32_t)r;
}

__attribute__((noinline)) static uint64_t gcd64(uint64_t a, uint64_t b) {
  while (b) {
    uint64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

/* noipa: a constant base would let gcc divide by multiplying, with shrd. */
__attribute__((noipa)) static uint32_t digit_sum(uint64_t v, uint64_t base) {
  uint32_t s = 0;
  do {
    /* v % base beside v / base would become __udivmoddi4, which the runtime lacks. */
    uint64_t q = v / base;
    /* Taking q * base back from v leaves the remainder, which is the lowest digit. */
    s += (uint32_t)(v - q * base);
    v = q;
  } while (v);
  return s;
}

static uint64_t make64(uint32_t hi, uint32_t lo) { return ((uint64_t)hi << 32) | lo; }

int main(void) {
  report64("20 factorial", factorial(20), 0x21c3677c82b40000ull);
  report64("fib 90", fib64(90), 0x27f80ddaa1ba7878ull);
  report64("full product", mul_full(0xfffffffbu, 0xfffffff1u), 0xffffffec0000004bull);
  report64("signed product", (uint64_t)mul_signed(-123456789, 987654321), 0xfe4eceeb0400ac7bull);
  report64("signed product neg neg", (uint64_t)mul_signed(-2147483647 - 1, -2147483647 - 1), 0x4000000000000000ull);

  uint64_t acc = 0, seed64 = 0;
  uint32_t seed = 5;
  for (int i = 0; i < 500; i++) {
    uint64_t v = make64(lcg_next(&seed), lcg_next(&seed));
    acc += v;
    seed64 = seed64 * 6364136223846793005ull + 1442695040888963407ull;
    acc ^= seed64;
    acc -= make64(lcg_next(&seed) >> 20, lcg_next(&seed));
  }
  report64("mixed accumulate", acc, 0x8860962c6d0fa764ull);
  report64("lcg64", seed64, 0x3282c3e3a95f4864ull);

  report64("udiv", make64(0x12345678, 0x9abcdef0) / 0x1234567ull, 0x1000000790ull);
  report64("umod", make64(0x12345678, 0x9abcdef0) % 0x1234567ull, 1024);
  report64("udiv wide divisor", make64(0xfedcba98, 0x76543210) / make64(3, 0x11111111), 0x531b747full);
  report64("sdiv", (uint64_t)((int64_t)make64(0xfedcba98, 0x76543210) / 1000003), 0xffffffece94bdb44ull);
  /* C division truncates toward zero, so the remainder takes the sign of the dividend: here it is
     -637116. */
  report64("smod", (uint64_t)((int64_t)make64(0xfedcba98, 0x76543210) % 1000003), 0xfffffffffff64744ull);
  report64("sdiv neg divisor", (uint64_t)(1000000000000ll / -7), 0xffffffdebd0cfdb7ull);
  report64("gcd64", gcd64(make64(0x3b9aca00, 0), make64(0x00e8d4a5, 0x10000000)), 0x1dcd650000000ull);
  report("digit sum max", digit_sum(~0ull, 10), 87);
  report("pow mod", pow_mod(7, 1000000007u, 4294967291u), 0xe82bbaf6u);
  report("fermat", pow_mod(2, 4294967290u, 4294967291u), 1);

  /* Signed and unsigned order differ for these values: -5 < 3 holds only as signed and adds 1, 3 <
     -5 holds only as unsigned and adds 2. */
  int64_t values[] = {-5, 3, -5000000000ll, 5000000000ll, 0, -1, 1ll << 40, -(1ll << 40) - 1};
  uint32_t order = 0;
  for (int i = 0; i < 8; i++)
    for (int j = 0; j < 8; j++) order = order * 3 + (values[i] < values[j]) + 2 * ((uint64_t)values[i] < (uint64_t)values[j]);
  report("compare pattern", order, 0xc3ab2498u);
  uint64_t negated = 0;
  /* The 5000000000 and 2^40 pairs cancel, leaving a sum of -4 and so 4 once negated. */
  for (int i = 0; i < 8; i++) negated += (uint64_t)-values[i];
  report64("negated sum", negated, 4);
  return (int)quix_failures;
}
