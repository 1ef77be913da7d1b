/* String copying, length, comparison and search over NUL-terminated byte
   strings: byte loads and stores with short data-dependent loops. */
#include "workload.h"

/* Each repetition packs random strings end to end into pool, copies them into copy_pool and sorts
   the pointers in copies, not the bytes. Lengths and sortedness go into the checksum first, then
   substring counts over strs, which keeps the generated order. Both pools are refilled from the
   start, so the pointers are set anew every time. */
const char workload_name[] = "strings";

#define NSTR 192
#define POOL 8192

static char pool[POOL];
static char copy_pool[POOL];
static char *strs[NSTR];
static char *copies[NSTR];

static uint32_t str_len(const char *s) {
  const char *p = s;
  while (*p) p++;
  return (uint32_t)(p - s);
}

static char *str_copy(char *dst, const char *src) {
  char *d = dst;
  while ((*d++ = *src++) != 0) {}
  return dst;
}

static int str_cmp(const char *a, const char *b) {
  while (*a && *a == *b) {
    a++;
    b++;
  }
  /* Bytes compare as unsigned, so the order does not depend on whether char is signed. */
  return (int)(uint8_t)*a - (int)(uint8_t)*b;
}

/* Naive search: the number of places where needle occurs in hay. */
static uint32_t str_count(const char *hay, const char *needle) {
  uint32_t n = 0;
  /* Matches may overlap: "aaa" holds "aa" twice. */
  for (; *hay; hay++) {
    const char *h = hay, *p = needle;
    while (*p && *h == *p) {
      h++;
      p++;
    }
    if (!*p) n++;
  }
  return n;
}

static void sort_strings(char **v, int n) {
  for (int i = 1; i < n; i++) {
    char *s = v[i];
    int j = i - 1;
    while (j >= 0 && str_cmp(v[j], s) > 0) {
      v[j + 1] = v[j];
      j--;
    }
    v[j + 1] = s;
  }
}

uint32_t workload_run(void) {
  uint32_t h = CHECKSUM_SEED;
  uint32_t state = 7;
  static const char *const needles[] = {"ab", "cab", "aa", "bca"};
  for (uint32_t rep = 0; rep < SCALE; rep++) {
    /* Short strings over a four-letter alphabet: long common prefixes. */
    char *p = pool;
    for (int i = 0; i < NSTR; i++) {
      /* Lengths run from 8 to 39, so with their NULs the strings take at most 192 * 40 = 7680
         bytes and fit in POOL. */
      uint32_t len = 8 + (lcg_next(&state) >> 27);
      strs[i] = p;
      for (uint32_t k = 0; k < len; k++) *p++ = (char)('a' + (lcg_next(&state) >> 30));
      *p++ = 0;
    }
    char *q = copy_pool;
    uint32_t total = 0;
    for (int i = 0; i < NSTR; i++) {
      copies[i] = str_copy(q, strs[i]);
      uint32_t len = str_len(q);
      total += len;
      q += len + 1;
    }
    sort_strings(copies, NSTR);
    uint32_t order = 0;
    /* A sorted array gives 191, one per neighbouring pair. */
    for (int i = 1; i < NSTR; i++) order += str_cmp(copies[i - 1], copies[i]) <= 0;
    h = mix(h, total);
    h = mix(h, order);
    h = mix(h, str_len(copies[0]) + (uint32_t)(uint8_t)copies[NSTR - 1][0]);
    for (int i = 0; i < NSTR; i += 4)
      h = mix(h, str_count(strs[i], needles[(i >> 2) & 3]));
  }
  return h;
}
