/* Sorting: quicksort and insertion sort on unsigned, signed and 16-bit data,
   binary search over the result. */
#include "report.h"

#define N 600

static uint32_t words[N];
static int32_t ints[N];
static int16_t halves[N];

/* Both bounds are inclusive, so callers pass n - 1, and a range of one element or none returns at
   once. */
__attribute__((noinline)) static void quicksort(uint32_t *a, int lo, int hi) {
  while (lo < hi) {
    /* The pivot is copied by value because the swaps below may move its element. */
    uint32_t pivot = a[lo + (hi - lo) / 2];
    int i = lo, j = hi;
    while (i <= j) {
      while (a[i] < pivot) i++;
      while (a[j] > pivot) j--;
      /* Elements equal to the pivot are swapped too, and both indexes then move on, so the loop
         makes progress even when all values are the same. */
      if (i <= j) {
        uint32_t t = a[i];
        a[i] = a[j];
        a[j] = t;
        i++;
        j--;
      }
    }
    /* Recurse into the smaller side, loop on the larger. */
    if (j - lo < hi - i) {
      /* This side holds at most half of the range, which keeps the nesting near log2(n), about ten
         levels for 600 elements. */
      quicksort(a, lo, j);
      lo = i;
    } else {
      quicksort(a, i, hi);
      hi = j;
    }
  }
}

/* Before each pass a[0] to a[i - 1] is sorted; larger elements move up one place until v fits. The
   strict comparison keeps equal values in their original order. */
__attribute__((noinline)) static void insertion_sort(int32_t *a, int n) {
  for (int i = 1; i < n; i++) {
    int32_t v = a[i];
    int j = i - 1;
    while (j >= 0 && a[j] > v) {
      a[j + 1] = a[j];
      j--;
    }
    a[j + 1] = v;
  }
}

__attribute__((noinline)) static void insertion_sort16(int16_t *a, int n) {
  for (int i = 1; i < n; i++) {
    int16_t v = a[i];
    int j = i - 1;
    /* The j >= 0 test must come first, or a[-1] would be read when v is the smallest so far. */
    while (j >= 0 && a[j] > v) {
      a[j + 1] = a[j];
      j--;
    }
    a[j + 1] = v;
  }
}

/* Returns the first index whose element is not below key, or n if there is none. In {10, 20, 20,
   30}, key 20 narrows hi to 2, then 1, and lo to 1, giving 1. */
__attribute__((noinline)) static int lower_bound(const uint32_t *a, int n, uint32_t key) {
  int lo = 0, hi = n;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (a[mid] < key) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/* Multiplying by the position makes the sum depend on the order, which a plain sum would not show. */
static uint32_t weighted_sum(const uint32_t *a, int n) {
  uint32_t s = 0;
  for (int i = 0; i < n; i++) s += a[i] * (uint32_t)(i + 1);
  return s;
}

int main(void) {
  uint32_t seed = 2026;
  for (int i = 0; i < N; i++) {
    words[i] = lcg_next(&seed);
    /* The cast binds before the shift, so the sign is kept and values stay within -2^28 and 2^28 -
       1. */
    ints[i] = (int32_t)lcg_next(&seed) >> 3;
    halves[i] = (int16_t)(lcg_next(&seed) >> 16);
  }

  quicksort(words, 0, N - 1);
  int ordered = 1;
  for (int i = 1; i < N; i++) ordered &= words[i - 1] <= words[i];
  report("quicksort ordered", ordered, 1);
  report("quicksort weighted sum", weighted_sum(words, N), 0xfce96e74u);
  report("quicksort min", words[0], 0x0099b1beu);
  report("quicksort max", words[N - 1], 0xff5615d0u);

  insertion_sort(ints, N);
  ordered = 1;
  for (int i = 1; i < N; i++) ordered &= ints[i - 1] <= ints[i];
  report("insertion ordered", ordered, 1);
  report("insertion min", (uint32_t)ints[0], 0xf0046e61u);
  report("insertion median", (uint32_t)ints[N / 2], 0xff9bbd7fu);
  uint32_t negatives = 0;
  for (int i = 0; i < N; i++) negatives += ints[i] < 0;
  report("insertion negatives", negatives, 306);

  insertion_sort16(halves, N);
  ordered = 1;
  for (int i = 1; i < N; i++) ordered &= halves[i - 1] <= halves[i];
  report("halves ordered", ordered, 1);
  report("halves min", (uint32_t)(int32_t)halves[0], 0xffff80cau);
  report("halves max", (uint32_t)(int32_t)halves[N - 1], 0x00007f85u);

  uint32_t found = 0, positions = 0;
  seed = 7;
  for (int i = 0; i < 200; i++) {
    /* Odd passes look up a value known to be present and even ones a fresh random number; the
       expected 100 hits are just the odd passes. */
    uint32_t key = i % 2 ? words[lcg_next(&seed) % N] : lcg_next(&seed);
    int at = lower_bound(words, N, key);
    positions += (uint32_t)at;
    /* lower_bound can return N, so the range test has to come before the read. */
    found += at < N && words[at] == key;
  }
  report("search found", found, 100);
  report("search positions", positions, 0x0000e3cdu);
  return (int)quix_failures;
}
