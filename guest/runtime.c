/* The guest runtime: serial output, the RTC and the helpers gcc may call. */
#include <quix.h>

uint32_t quix_failures;

void quix_putc(char c) { outb(SERIAL_PORT, (uint8_t)c); }

void quix_puts(const char *s) {
  while (*s) quix_putc(*s++);
}

void quix_put_dec(uint32_t v) {
  char buf[11];
  int n = 0;
  do { buf[n++] = (char)('0' + v % 10); v /= 10; } while (v);
  while (n) quix_putc(buf[--n]);
}

void quix_put_hex(uint32_t v) {
  static const char digits[] = "0123456789abcdef";
  quix_puts("0x");
  for (int shift = 28; shift >= 0; shift -= 4) quix_putc(digits[(v >> shift) & 0xf]);
}

uint32_t quix_uptime_ms(void) { return inl(RTC_PORT); }

void quix_check(int ok, const char *what) {
  if (ok) return;
  quix_failures++;
  quix_puts("FAIL: ");
  quix_puts(what);
  quix_putc('\n');
}

void *memcpy(void *dst, const void *src, uint32_t n) {
  uint8_t *d = dst;
  const uint8_t *s = src;
  while (n--) *d++ = *s++;
  return dst;
}

void *memset(void *dst, int c, uint32_t n) {
  uint8_t *d = dst;
  while (n--) *d++ = (uint8_t)c;
  return dst;
}

int memcmp(const void *a, const void *b, uint32_t n) {
  const uint8_t *x = a, *y = b;
  for (; n; n--, x++, y++)
    if (*x != *y) return *x < *y ? -1 : 1;
  return 0;
}

/* 64-bit division for i386 code, by shift and subtract (libgcc's own
   versions may use instructions outside the emulated subset). */
static uint64_t udivmod64(uint64_t n, uint64_t d, uint64_t *rem) {
  uint64_t q = 0, r = 0;
  if (d == 0) { if (rem) *rem = 0; return ~0ull; }
  for (int i = 63; i >= 0; i--) {
    uint32_t hi = (uint32_t)(r >> 32), lo = (uint32_t)r;
    hi = (hi << 1) | (lo >> 31);
    lo = (lo << 1) | (uint32_t)((i >= 32 ? (uint32_t)(n >> 32) >> (i - 32) : (uint32_t)n >> i) & 1);
    r = ((uint64_t)hi << 32) | lo;
    if (r >= d) {
      r -= d;
      if (i >= 32) q |= (uint64_t)(1u << (i - 32)) << 32;
      else q |= 1u << i;
    }
  }
  if (rem) *rem = r;
  return q;
}

uint64_t __udivdi3(uint64_t n, uint64_t d) { return udivmod64(n, d, 0); }
uint64_t __udivmoddi4(uint64_t n, uint64_t d, uint64_t *rem) { return udivmod64(n, d, rem); }
uint64_t __umoddi3(uint64_t n, uint64_t d) { uint64_t r; udivmod64(n, d, &r); return r; }
int64_t __divdi3(int64_t n, int64_t d) {
  int neg = (n < 0) != (d < 0);
  uint64_t q = udivmod64(n < 0 ? -(uint64_t)n : (uint64_t)n, d < 0 ? -(uint64_t)d : (uint64_t)d, 0);
  return neg ? -(int64_t)q : (int64_t)q;
}
int64_t __moddi3(int64_t n, int64_t d) {
  uint64_t r;
  udivmod64(n < 0 ? -(uint64_t)n : (uint64_t)n, d < 0 ? -(uint64_t)d : (uint64_t)d, &r);
  return n < 0 ? -(int64_t)r : (int64_t)r;
}

/* libgcc's bit-count routines, which gcc calls for __builtin_popcount,
   __builtin_ctzll, __builtin_ffsll, __builtin_clrsb(ll) and friends. The
   system's versions use bsf, bsr and the parity flag; these keep to the
   subset. For 0, ctz and clz give the width (32 or 64). */
static int popcount32(uint32_t x) {
  x -= quix_opaque(x >> 1) & 0x55555555;
  x = (x & 0x33333333) + (quix_opaque(x >> 2) & 0x33333333);
  x = (x + quix_opaque(x >> 4)) & 0x0f0f0f0f;
  return (int)((x * 0x01010101) >> 24);
}

static int ctz64(uint64_t x) {
  uint32_t lo = (uint32_t)x;
  return lo ? quix_ctz32(lo) : 32 + quix_ctz32((uint32_t)(x >> 32));
}

static int clz64(uint64_t x) {
  uint32_t hi = (uint32_t)(x >> 32);
  return hi ? quix_clz32(hi) : 32 + quix_clz32((uint32_t)x);
}

/* Parity of the low four bits of x ^ x >> 4 ^ ..., from a 16-bit table. */
static int parity32(uint32_t x) {
  x ^= quix_opaque(x >> 16);
  x ^= quix_opaque(x >> 8);
  x ^= quix_opaque(x >> 4);
  return (int)(quix_opaque(0x6996u >> (x & 15)) & 1);
}

int __popcountsi2(unsigned x) { return popcount32(x); }
int __popcountdi2(unsigned long long x) { return popcount32((uint32_t)x) + popcount32((uint32_t)(x >> 32)); }
int __ctzsi2(unsigned x) { return quix_ctz32(x); }
int __ctzdi2(unsigned long long x) { return ctz64(x); }
int __clzsi2(unsigned x) { return quix_clz32(x); }
int __clzdi2(unsigned long long x) { return clz64(x); }
int __ffssi2(int x) { return x ? quix_ctz32((uint32_t)x) + 1 : 0; }
int __ffsdi2(long long x) { return x ? ctz64((uint64_t)x) + 1 : 0; }
/* The sign bits after the first, less one: x ^ its sign has as many
   leading zeros as x has leading sign bits. */
int __clrsbsi2(int x) { return quix_clz32((uint32_t)x ^ (uint32_t)(x >> 31)) - 1; }
int __clrsbdi2(long long x) {
  uint32_t sign = (uint32_t)((int32_t)((uint64_t)x >> 32) >> 31);
  return clz64((uint64_t)x ^ ((uint64_t)sign << 32 | sign)) - 1;
}
int __paritysi2(unsigned x) { return parity32(x); }
int __paritydi2(unsigned long long x) { return parity32((uint32_t)x ^ (uint32_t)(x >> 32)); }
