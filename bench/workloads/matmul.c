/* Integer matrix multiply, 48 x 48 words: imul and indexed loads. */
#include "workload.h"

/* Each repetition refills a and b from one running generator, multiplies them into c, and folds
   the trace and one roaming element into the checksum. */
const char workload_name[] = "matmul";

#define N 48

static uint32_t a[N][N], b[N][N], c[N][N];

static void multiply(void) {
  for (int i = 0; i < N; i++)
    for (int j = 0; j < N; j++) {
      uint32_t sum = 0;
      for (int k = 0; k < N; k++) sum += a[i][k] * b[k][j];
      c[i][j] = sum;
    }
}

uint32_t workload_run(void) {
  uint32_t h = CHECKSUM_SEED;
  uint32_t state = 42;
  for (uint32_t rep = 0; rep < SCALE; rep++) {
    for (int i = 0; i < N; i++)
      for (int j = 0; j < N; j++) {
        /* 16-bit factors keep each product below 2^32, though the sums may wrap. */
        a[i][j] = lcg_next(&state) >> 16;
        b[i][j] = lcg_next(&state) >> 16;
      }
    multiply();
    uint32_t trace = 0;
    for (int i = 0; i < N; i++) trace += c[i][i];
    h = mix(h, trace);
    /* For rep 10 this is c[10][22]. */
    h = mix(h, c[rep % N][(rep * 7) % N]);
  }
  return h;
}
