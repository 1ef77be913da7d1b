/* The printf of csmith's programs, over the serial port: the conversions
   they print with (d i u x X s c and %%, with the l and ll lengths) and
   nothing else, so that an unexpected one is seen rather than guessed. */
#include <quix.h>
#include <stdarg.h>
#include <assert.h>

static void put_unsigned(uint64_t v, unsigned base, int upper) {
  const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char buf[20];
  int n = 0;
  /* Digit by digit through 32-bit division where the value fits: the 64-bit
     division routines are slow, and most values are small. */
  do {
    if (v >> 32 == 0) {
      uint32_t w = (uint32_t)v;
      buf[n++] = digits[w % base];
      v = w / base;
    } else {
      buf[n++] = digits[v % base];
      v /= base;
    }
  } while (v);
  while (n) quix_putc(buf[--n]);
}

static void put_signed(int64_t v) {
  if (v < 0) {
    quix_putc('-');
    put_unsigned(-(uint64_t)v, 10, 0);
  } else {
    put_unsigned((uint64_t)v, 10, 0);
  }
}

int printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  for (const char *p = format; *p; p++) {
    if (*p != '%') {
      quix_putc(*p);
      continue;
    }
    int longs = 0;
    while (*++p == 'l') longs++;
    switch (*p) {
    case 'd':
    case 'i':
      put_signed(longs == 2 ? va_arg(args, int64_t) : (int64_t)va_arg(args, int32_t));
      break;
    case 'u':
    case 'x':
    case 'X':
      put_unsigned(longs == 2 ? va_arg(args, uint64_t) : va_arg(args, uint32_t),
                   *p == 'u' ? 10 : 16, *p == 'X');
      break;
    case 's':
      quix_puts(va_arg(args, const char *));
      break;
    case 'c':
      quix_putc((char)va_arg(args, int));
      break;
    case '%':
      quix_putc('%');
      break;
    default:
      quix_puts("\nprintf: unknown conversion in \"");
      quix_puts(format);
      quix_puts("\"\n");
      quix_trap(1);
    }
  }
  va_end(args);
  return 0;
}

void quix_csmith_assert_failed(const char *what, const char *file, int line) {
  printf("assertion failed: %s at %s:%d\n", what, file, line);
  quix_trap(1);
}
