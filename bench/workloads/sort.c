/* Quicksort of 4 Ki pseudo-random words with an insertion-sort finish:
   compares, swaps and recursion on the stack. */
#include "workload.h"

const char workload_name[] = "sort";

#define N 4096

static uint32_t data[N];

static void insertion_sort(uint32_t *a, int lo, int hi) {
  for (int i = lo + 1; i <= hi; i++) {
    uint32_t v = a[i];
    int j = i - 1;
    while (j >= lo && a[j] > v) {
      a[j + 1] = a[j];
      j--;
    }
    a[j + 1] = v;
  }
}

__attribute__((noinline)) static void quicksort(uint32_t *a, int lo, int hi) {
  while (hi - lo > 12) {
    uint32_t pivot = a[lo + (hi - lo) / 2];
    int i = lo, j = hi;
    while (i <= j) {
      while (a[i] < pivot) i++;
      while (a[j] > pivot) j--;
      if (i <= j) {
        uint32_t t = a[i];
        a[i] = a[j];
        a[j] = t;
        i++;
        j--;
      }
    }
    /* Recurse into the smaller side, loop on the larger: bounded depth. */
    if (j - lo < hi - i) {
      quicksort(a, lo, j);
      lo = i;
    } else {
      quicksort(a, i, hi);
      hi = j;
    }
  }
  insertion_sort(a, lo, hi);
}

uint32_t workload_run(void) {
  uint32_t h = CHECKSUM_SEED;
  uint32_t state = 12345;
  for (uint32_t rep = 0; rep < SCALE; rep++) {
    /* Every fourth pass sorts narrow keys: many equal elements. */
    uint32_t mask = (rep & 3) == 3 ? 0xff : 0xffffffffu;
    for (int i = 0; i < N; i++) data[i] = (lcg_next(&state) >> 3) & mask;
    quicksort(data, 0, N - 1);
    uint32_t unsorted = 0;
    for (int i = 1; i < N; i++) unsorted += data[i - 1] > data[i];
    h = mix(h, unsorted);
    for (int i = 0; i < N; i += 64) h = mix(h, data[i]);
  }
  return h;
}
