/* Bit manipulation: population counts, reversal, leading and trailing zeros,
   left rotations, CRC-32, Gray codes, branch-free absolute value and
   minimum, a xorshift generator. */
#include "report.h"

/* Runs small bit routines over pseudo-random words, folds their results into sums and hands each
   sum to report with a fixed expected value. Where two routines compute the same thing, or one
   undoes itself, main checks them against each other too. The xorshift state s runs through both
   random loops, so adding, dropping or reordering a draw changes the later sums and the final
   state. */
__attribute__((noinline)) static uint32_t popcount_loop(uint32_t x) {
  uint32_t n = 0;
  while (x) {
    x &= x - 1;
    n++;
  }
  return n;
}

/* Adds neighbouring fields in parallel: 2-bit counts, then 4-bit, then 8-bit; the multiply gathers
   the four byte counts in the top byte. For 0xff the steps give 0xaa, 0x44, 0x08 and finally 8. */
__attribute__((noinline)) static uint32_t popcount_swar(uint32_t x) {
  x = x - ((x >> 1) & 0x55555555u);
  x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
  x = (x + (x >> 4)) & 0x0f0f0f0fu;
  return (x * 0x01010101u) >> 24;
}

__attribute__((noinline)) static uint32_t reverse_bits(uint32_t x) {
  uint32_t r = 0;
  for (int i = 0; i < 32; i++) {
    r = (r << 1) | (x & 1);
    x >>= 1;
  }
  return r;
}

/* Stops short of swapping the bytes: gcc turns a full swap into xchg. */
__attribute__((noinline)) static uint32_t reverse_bits_in_bytes(uint32_t x) {
  x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
  x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
  return ((x >> 4) & 0x0f0f0f0fu) | ((x & 0x0f0f0f0fu) << 4);
}

__attribute__((noinline)) static uint32_t leading_zeros(uint32_t x) {
  uint32_t n = 0;
  /* Without this test the loop would never end, as zero has no bit to find. */
  if (!x) return 32;
  while (!(x & 0x80000000u)) {
    x <<= 1;
    n++;
  }
  return n;
}

__attribute__((noinline)) static uint32_t trailing_zeros(uint32_t x) {
  uint32_t n = 0;
  if (!x) return 32;
  while (!(x & 1)) {
    x >>= 1;
    n++;
  }
  return n;
}

__attribute__((noinline)) static uint32_t rotate_left(uint32_t x, uint32_t n) {
  n &= 31;
  /* A count of 0 is set apart because shifting a 32-bit value by 32 is undefined in C. */
  return n ? (x << n) | (x >> (32 - n)) : x;
}

__attribute__((noinline)) static uint32_t crc32(const uint8_t *p, uint32_t n) {
  uint32_t crc = 0xffffffffu;
  while (n--) {
    crc ^= *p++;
    /* 0 - (crc & 1) is all ones or zero, so the polynomial is applied without a branch. */
    for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

static uint32_t gray(uint32_t x) { return x ^ (x >> 1); }

/* Xors together all right shifts of g. For g = 6 that is 6 ^ 3 ^ 1 = 4, and gray(4) is 6 again. */
__attribute__((noinline)) static uint32_t gray_inverse(uint32_t g) {
  uint32_t x = g;
  while (g >>= 1) x ^= g;
  return x;
}

__attribute__((noinline)) static int32_t branchless_abs(int32_t x) {
  uint32_t s = (uint32_t)(x >> 31);
  /* s is all ones for a negative x, so this inverts and adds one: -5 becomes 4, then 5. Unsigned
     arithmetic lets the smallest int wrap to itself. */
  return (int32_t)(((uint32_t)x ^ s) - s);
}

__attribute__((noinline)) static int32_t branchless_min(int32_t a, int32_t b) {
  /* The difference must fit in an int32_t. With a = 3 and b = 7, d is -4, its sign mask keeps it,
     and 7 - 4 gives 3. */
  int32_t d = a - b;
  return b + (d & (d >> 31));
}

/* The state must not be zero, since zero maps to itself. */
__attribute__((noinline)) static uint32_t xorshift(uint32_t *s) {
  uint32_t x = *s;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return *s = x;
}

int main(void) {
  uint32_t s = 0x2545f491u, pc_loop = 0, pc_swar = 0, rev = 0, rev_bytes = 0, lz = 0, tz = 0, rot = 0, agree = 1;
  for (int i = 0; i < 400; i++) {
    /* Shifting by 0 to 15 varies the number of leading zeros. */
    uint32_t x = xorshift(&s) >> (i & 15);
    pc_loop += popcount_loop(x);
    pc_swar += popcount_swar(x);
    rev = rev * 3 + reverse_bits(x);
    rev_bytes = rev_bytes * 5 + reverse_bits_in_bytes(x);
    lz += leading_zeros(x);
    tz += trailing_zeros(x);
    rot ^= rotate_left(x, (uint32_t)i);
    agree &= reverse_bits(reverse_bits(x)) == x && reverse_bits_in_bytes(reverse_bits_in_bytes(x)) == x;
  }
  report("popcount loop", pc_loop, 4874);
  report("popcount swar", pc_swar, 4874);
  report("reverse", rev, 0xb2223beau);
  report("reverse in bytes", rev_bytes, 0x622215ebu);
  report("reverse twice", agree, 1);
  report("leading zeros", lz, 3379);
  report("trailing zeros", tz, 444);
  report("rotations", rot, 0x6b7b05f1u);
  /* 32 + 32 + 31 + 31 = 126. */
  report("edge zeros", leading_zeros(0) + trailing_zeros(0) + leading_zeros(1) + trailing_zeros(0x80000000u), 126);
  report("crc32 check", crc32((const uint8_t *)"123456789", 9), 0xcbf43926u);
  uint8_t block[256];
  for (int i = 0; i < 256; i++) block[i] = (uint8_t)(i * 7 + 3);
  report("crc32 block", crc32(block, sizeof block), 0x78825239u);

  uint32_t gray_ok = 1, gray_sum = 0;
  for (uint32_t i = 0; i < 1000; i++) {
    gray_ok &= gray_inverse(gray(i)) == i;
    /* Codes of consecutive numbers differ in exactly one bit. */
    gray_ok &= popcount_loop(gray(i) ^ gray(i + 1)) == 1;
    gray_sum += gray(i * 2654435761u);
  }
  report("gray round trip", gray_ok, 1);
  report("gray sum", gray_sum, 0xca62064cu);

  uint32_t abs_sum = 0, min_sum = 0;
  for (int i = 0; i < 300; i++) {
    /* The shift keeps both values within 2^27 of zero, so a - b in branchless_min cannot overflow. */
    int32_t a = (int32_t)xorshift(&s) >> 4, b = (int32_t)xorshift(&s) >> 4;
    abs_sum += (uint32_t)branchless_abs(a);
    min_sum += (uint32_t)branchless_min(a, b);
  }
  report("abs sum", abs_sum, 0xc60c553eu);
  report("min sum", min_sum, 0x6394e1feu);
  report("abs of min int", (uint32_t)branchless_abs(-2147483647 - 1), 0x80000000u);
  report("xorshift state", s, 0x6eb5f8bau);
  return (int)quix_failures;
}
