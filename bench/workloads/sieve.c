/* Sieve of Eratosthenes over 64 Ki numbers: byte stores in strided loops. */
#include "workload.h"

const char workload_name[] = "sieve";

#define LIMIT 65536

static uint8_t composite[LIMIT];

static uint32_t sieve(uint32_t limit, uint32_t *sum) {
  for (uint32_t i = 0; i < limit; i++) composite[i] = 0;
  uint32_t count = 0;
  *sum = 0;
  for (uint32_t i = 2; i < limit; i++) {
    if (composite[i]) continue;
    count++;
    *sum += i;
    for (uint32_t j = i * i; j < limit; j += i) composite[j] = 1;
  }
  return count;
}

uint32_t workload_run(void) {
  uint32_t h = CHECKSUM_SEED;
  for (uint32_t rep = 0; rep < SCALE; rep++) {
    uint32_t sum;
    /* A different bound each time, so no two passes are alike. */
    uint32_t count = sieve(LIMIT - (rep & 1023), &sum);
    h = mix(h, count);
    h = mix(h, sum);
  }
  return h;
}
