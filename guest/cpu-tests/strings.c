/* String routines written out by hand: length, copy, compare, search,
   number conversion both ways, reversal, overlapping moves, hashing. */
#include "report.h"

__attribute__((noinline)) static uint32_t str_len(const char *s) {
  const char *p = s;
  while (*p) p++;
  return (uint32_t)(p - s);
}

__attribute__((noinline)) static char *str_cpy(char *d, const char *s) {
  char *r = d;
  /* The test looks at the byte just copied, so the terminator is written before the loop ends. */
  while ((*d++ = *s++)) {}
  return r;
}

/* d must already hold a terminated string and have room for both texts and one terminator. */
__attribute__((noinline)) static char *str_cat(char *d, const char *s) {
  str_cpy(d + str_len(d), s);
  return d;
}

/* Testing *a alone is enough, since equal characters that are not zero mean b has not ended
   either. The result is the difference of the first unequal bytes: "ab" against "abc" gives 0 -
   99. */
__attribute__((noinline)) static int str_cmp(const char *a, const char *b) {
  while (*a && *a == *b) {
    a++;
    b++;
  }
  return (unsigned char)*a - (unsigned char)*b;
}

/* Tries the needle at each position. The inner loop cannot pass the end of hay, because the
   terminator differs from any needle character still to be matched. */
__attribute__((noinline)) static const char *str_str(const char *hay, const char *needle) {
  for (; *hay; hay++) {
    const char *h = hay, *n = needle;
    while (*n && *h == *n) {
      h++;
      n++;
    }
    if (!*n) return hay;
  }
  return 0;
}

__attribute__((noinline)) static void reverse(char *s) {
  uint32_t n = str_len(s);
  /* Stopping at half the length matters, as going on would swap everything back. An odd middle
     character stays put. */
  for (uint32_t i = 0; i < n / 2; i++) {
    char t = s[i];
    s[i] = s[n - 1 - i];
    s[n - 1 - i] = t;
  }
}

__attribute__((noinline)) static char *int_to_str(int32_t v, char *buf) {
  /* Negating in unsigned arithmetic also works for the lowest int, whose magnitude 2147483648 has
     no int32_t form. */
  uint32_t u = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
  char *p = buf;
  /* Digits come out lowest first and the sign last, so the text is built backwards and then
     reversed. The do loop gives "0" for zero. buf needs 12 bytes for the longest result. */
  do {
    *p++ = (char)('0' + u % 10);
    u /= 10;
  } while (u);
  if (v < 0) *p++ = '-';
  *p = 0;
  reverse(buf);
  return buf;
}

/* Skips spaces, takes one optional sign and stops at the first character that is not a digit, so "
   -0042x" gives -42. Adding up unsigned lets the magnitude 2147483648 through. */
__attribute__((noinline)) static int32_t str_to_int(const char *s) {
  while (*s == ' ') s++;
  int neg = 0;
  if (*s == '-' || *s == '+') neg = *s++ == '-';
  uint32_t v = 0;
  while (*s >= '0' && *s <= '9') v = v * 10 + (uint32_t)(*s++ - '0');
  return neg ? (int32_t)(0u - v) : (int32_t)v;
}

/* The direction depends on the overlap: moving down copies from the front and moving up from the
   back, so no source byte is overwritten before it has been read. */
__attribute__((noinline)) static void move_bytes(char *d, const char *s, uint32_t n) {
  if (d < s) {
    for (uint32_t i = 0; i < n; i++) d[i] = s[i];
  } else {
    while (n--) d[n] = s[n];
  }
}

__attribute__((noinline)) static uint32_t djb2(const char *s) {
  uint32_t h = 5381;
  while (*s) h = h * 33 + (unsigned char)*s++;
  return h;
}

static uint32_t count_words(const char *s) {
  uint32_t n = 0;
  int in_word = 0;
  for (; *s; s++) {
    /* A word is counted only on the step from a non-letter to a letter, so runs of spaces or
       punctuation add nothing. */
    int letter = (*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z');
    if (letter && !in_word) n++;
    in_word = letter;
  }
  return n;
}

static void to_upper(char *s) {
  for (; *s; s++)
    if (*s >= 'a' && *s <= 'z') *s = (char)(*s - 'a' + 'A');
}

static const char text[] =
    "The quick brown fox jumps over the lazy dog; pack my box with five dozen liquor jugs.";

int main(void) {
  char buf[256], num[16];
  report("length", str_len(text), 85);
  str_cpy(buf, "alpha");
  str_cat(buf, "-beta");
  str_cat(buf, "-gamma");
  report("concatenated length", str_len(buf), 16);
  report("concatenated hash", djb2(buf), 0x928925e4u);
  report("compare equal", (uint32_t)str_cmp(buf, "alpha-beta-gamma"), 0);
  report("compare less", (uint32_t)str_cmp("abc", "abd"), 0xffffffffu);
  /* The bytes are compared as unsigned, 255 - 1 = 254; signed characters would give -2. */
  report("compare greater", (uint32_t)str_cmp("abc\xff", "abc\x01"), 254);
  report("compare prefix", (uint32_t)str_cmp("ab", "abc"), 0xffffff9du);
  report("find lazy", (uint32_t)(str_str(text, "lazy") - text), 35);
  report("find missing", str_str(text, "cat") == 0, 1);
  report("words", count_words(text), 17);

  uint32_t round_trip = 1, digits = 0;
  int32_t samples[] = {0, 7, -7, 10, -100, 123456789, -2147483647 - 1, 2147483647, 65535, -65536};
  for (uint32_t i = 0; i < sizeof samples / sizeof samples[0]; i++) {
    int_to_str(samples[i], num);
    digits += str_len(num);
    round_trip &= str_to_int(num) == samples[i];
  }
  report("number round trip", round_trip, 1);
  /* The count includes minus signs: 1 + 1 + 2 + 2 + 4 + 9 + 11 + 10 + 5 + 6. */
  report("number digits", digits, 51);
  report("parse spaced", (uint32_t)str_to_int("   -0042x"), 0xffffffd6u);
  report("min int text hash", djb2(int_to_str(-2147483647 - 1, num)), 0x77186a01u);

  str_cpy(buf, text);
  reverse(buf);
  report("reversed hash", djb2(buf), 0x70ccefb0u);
  to_upper(buf);
  report("upper hash", djb2(buf), 0x8e36cf70u);

  str_cpy(buf, "0123456789abcdef");
  /* Source and target overlap by six bytes; the result is "01230123456789ef". */
  move_bytes(buf + 4, buf, 10);
  report("move up hash", djb2(buf), 0xcd4b2d03u);
  str_cpy(buf, "0123456789abcdef");
  /* The opposite direction, giving "3456789abcdecdef". */
  move_bytes(buf, buf + 3, 12);
  report("move down hash", djb2(buf), 0x39e6a440u);
  return (int)quix_failures;
}
