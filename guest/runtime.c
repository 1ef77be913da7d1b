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
