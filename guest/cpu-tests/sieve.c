/* Prime sieves over a byte array and a bit array, trial division, gcd and
   Euler's totient: loops, byte stores, variable shifts, 32-bit div/mod. */
#include "report.h"

#define LIMIT 30000

static uint8_t composite[LIMIT + 1];
static uint32_t bits[LIMIT / 32 + 1];

/* Leaves composite filled in, and main later compares trial division against it, so this has to
   run first. Entries 0 and 1 stay unmarked. */
__attribute__((noinline)) static uint32_t byte_sieve(uint32_t *sum, uint32_t *nth1000) {
  uint32_t count = 0;
  *sum = 0;
  *nth1000 = 0;
  for (uint32_t i = 2; i <= LIMIT; i++) {
    if (composite[i]) continue;
    count++;
    *sum += i;
    if (count == 1000) *nth1000 = i;
    /* Smaller multiples of i have a smaller prime factor and are marked already. i * i is at most
       900000000, so it fits 32 bits. */
    for (uint32_t j = i * i; j <= LIMIT; j += i) composite[j] = 1;
  }
  return count;
}

/* The upper bits of i choose the word and the low five the bit: 70 is bit 6 of word 2. */
static inline void set_bit(uint32_t i) { bits[i >> 5] |= 1u << (i & 31); }
static inline int get_bit(uint32_t i) { return (bits[i >> 5] >> (i & 31)) & 1; }

__attribute__((noinline)) static uint32_t bit_sieve(void) {
  uint32_t count = 0;
  for (uint32_t i = 2; i <= LIMIT; i++) {
    if (get_bit(i)) continue;
    count++;
    for (uint32_t j = i + i; j <= LIMIT; j += i) set_bit(j);
  }
  return count;
}

/* A composite n has a divisor no larger than its square root. For the values near 4e9 the loop
   ends at d = 63246 at the latest, whose square still fits 32 bits. */
__attribute__((noinline)) static int is_prime(uint32_t n) {
  if (n < 2) return 0;
  for (uint32_t d = 2; d * d <= n; d++)
    if (n % d == 0) return 0;
  return 1;
}

__attribute__((noinline)) static uint32_t gcd(uint32_t a, uint32_t b) {
  while (b) {
    uint32_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

/* Takes 1/p off the result for each distinct prime factor and strips that prime from n, which also
   shortens the loop. For 12: 12 - 6 = 6, n becomes 3, and the leftover 3 gives 6 - 2 = 4. */
__attribute__((noinline)) static uint32_t totient(uint32_t n) {
  uint32_t result = n;
  for (uint32_t p = 2; p * p <= n; p++) {
    if (n % p) continue;
    while (n % p == 0) n /= p;
    result -= result / p;
  }
  /* Whatever is left above 1 is a single prime with no smaller factor. */
  if (n > 1) result -= result / n;
  return result;
}

int main(void) {
  uint32_t sum, nth;
  report("byte sieve count", byte_sieve(&sum, &nth), 3245);
  report("byte sieve sum", sum, 0x02b8f558u);
  report("prime 1000", nth, 7919);
  report("bit sieve count", bit_sieve(), 3245);

  uint32_t agree = 1;
  for (uint32_t i = 0; i <= LIMIT; i += 7) agree &= (uint32_t)is_prime(i) == (i >= 2 && !composite[i]);
  report("trial division agrees", agree, 1);
  uint32_t big = 0;
  for (uint32_t n = 4000000000u; n < 4000000400u; n++) big += (uint32_t)is_prime(n);
  report("primes near 4e9", big, 15);

  uint32_t gsum = 0, seed = 99;
  for (int i = 0; i < 300; i++) gsum += gcd(lcg_next(&seed) >> 12, lcg_next(&seed) >> 14);
  report("gcd sum", gsum, 1573);
  /* Neighbouring Fibonacci numbers are the slowest case for Euclid's method, since the quotients
     stay as small as they can. */
  report("gcd fib", gcd(1836311903u, 2971215073u), 1);

  uint32_t tsum = 0;
  for (uint32_t n = 1; n <= 2000; n++) tsum += totient(n);
  report("totient sum", tsum, 0x0012904cu);
  return (int)quix_failures;
}
