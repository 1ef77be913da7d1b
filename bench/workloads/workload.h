/* Shared by the benchmark workloads. Each workload is one C file that builds
   unchanged as a guest image (for QUIX and the peers) and as a host program,
   whose output gives the expected checksum. Only fixed-width unsigned
   arithmetic is used, so both builds compute the same bits. */
#ifndef BENCH_WORKLOAD_H
#define BENCH_WORKLOAD_H

#include <stdint.h>

/* Repetitions of the workload's unit of work, set by the build. */
#ifndef SCALE
#define SCALE 1
#endif

/* Defined by each workload: its name and its run, which returns a checksum
   over everything it computed. */
extern const char workload_name[];
uint32_t workload_run(void);

/* The usual 32-bit LCG, so data is the same on every build. */
static inline uint32_t lcg_next(uint32_t *state) {
  *state = *state * 1103515245u + 12345u;
  return *state;
}

/* FNV-1a step over a 32-bit word: order-sensitive, cheap, no rotates (the
   emulated subset has rol but no ror, and gcc likes to emit ror). */
static inline uint32_t mix(uint32_t h, uint32_t v) {
  return (h ^ v) * 16777619u;
}

#define CHECKSUM_SEED 2166136261u

#endif
