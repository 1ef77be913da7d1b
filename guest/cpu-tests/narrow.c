/* 8- and 16-bit data: signed and unsigned bytes and halfwords in arrays,
   narrow multiplies and divides, sign and zero extension, 16-bit wrapping,
   saturation. */
#include "report.h"

static int8_t signal8[512];
static uint8_t pixels[512];
static int16_t samples[512];
static uint16_t words16[512];

/* A product of two halfwords is at most 2^30 in size and fits an int. The sum may not, so it is
   kept unsigned, where it wraps modulo 2^32. */
__attribute__((noinline)) static int32_t dot16(const int16_t *a, const int16_t *b, int n) {
  uint32_t s = 0;
  for (int i = 0; i < n; i++) s += (uint32_t)(a[i] * b[i]);
  return (int32_t)s;
}

/* The sum is formed in 32 bits so that the carry is still there to test: 200 + 100 is 300 and
   returns 255. */
__attribute__((noinline)) static uint8_t saturating_add(uint8_t a, uint8_t b) {
  uint32_t s = (uint32_t)a + b;
  return s > 255 ? 255 : (uint8_t)s;
}

/* The difference lies between -255 and 255, so it must be clamped before narrowing: 100 - (-100)
   is 200 and returns 127. */
__attribute__((noinline)) static int8_t saturating_sub8(int8_t a, int8_t b) {
  int32_t d = (int32_t)a - b;
  return d > 127 ? 127 : d < -128 ? -128 : (int8_t)d;
}

/* The product is worked out in 32 bits and the cast keeps the low 16 as the new state. From state
   1 the first result is 25173 + 13849 = 39022. */
__attribute__((noinline)) static uint16_t lcg16(uint16_t *s) {
  *s = (uint16_t)(*s * 25173u + 13849u);
  return *s;
}

__attribute__((noinline)) static uint32_t histogram_hash(const uint8_t *p, int n) {
  uint16_t hist[16] = {0};
  /* The top four bits pick one of 16 bins, so 0xa7 lands in bin 10. */
  for (int i = 0; i < n; i++) hist[p[i] >> 4]++;
  uint32_t h = 0;
  for (int i = 0; i < 16; i++) h = h * 17 + hist[i];
  return h;
}

/* Operands come from memory: sign-extending a halfword already in ax is the
   cwtl stub. */
__attribute__((noipa)) static int16_t div16(const int16_t *a, const int16_t *b) { return (int16_t)(*a / *b); }
/* b must not be zero; main sets the lowest bit of each divisor to ensure it. */
__attribute__((noinline)) static uint8_t mod8(uint8_t a, uint8_t b) { return (uint8_t)(a % b); }

struct packed_rgb {
  uint8_t r, g, b, a;
};

/* Works in place from the front, so p[i + 1] still has its original values when it is mixed into
   p[i]. The last element is read but not changed, and n below 2 returns 0. */
__attribute__((noinline)) static uint32_t blend(struct packed_rgb *p, int n) {
  uint32_t h = 0;
  for (int i = 0; i + 1 < n; i++) {
    p[i].r = (uint8_t)((p[i].r + p[i + 1].r) >> 1);
    /* The weights 3 and 1 add up to the divisor 4, so the result fits a byte: 100 and 200 give 500
       >> 2 = 125. */
    p[i].g = (uint8_t)((p[i].g * 3 + p[i + 1].g) >> 2);
    p[i].b ^= p[i + 1].a;
    h = h * 33 + p[i].r + ((uint32_t)p[i].g << 8) + ((uint32_t)p[i].b << 16);
  }
  return h;
}

int main(void) {
  uint32_t seed = 11;
  for (int i = 0; i < 512; i++) {
    uint32_t r = lcg_next(&seed);
    /* One random word feeds all four arrays through different, partly overlapping bit ranges. */
    signal8[i] = (int8_t)(r >> 24);
    pixels[i] = (uint8_t)(r >> 16);
    samples[i] = (int16_t)(r >> 8);
    words16[i] = (uint16_t)(r >> 5);
  }

  int32_t sum8 = 0;
  uint32_t usum8 = 0, min_index = 0;
  for (int i = 0; i < 512; i++) {
    sum8 += signal8[i];
    usum8 += pixels[i];
    /* The strict comparison keeps the first index when the minimum occurs more than once. */
    if (signal8[i] < signal8[min_index]) min_index = (uint32_t)i;
  }
  report("signed byte sum", (uint32_t)sum8, 0xfffff9f0u);
  report("unsigned byte sum", usum8, 0x0000fa70u);
  report("min byte index", min_index, 80);
  report("dot16", (uint32_t)dot16(samples, samples + 256, 256), 0x7e7b3170u);
  report("dot16 self", (uint32_t)dot16(samples, samples, 512), 0x47da37e0u);

  uint32_t sat = 0;
  for (int i = 0; i + 1 < 512; i++) {
    sat = sat * 7 + saturating_add(pixels[i], pixels[i + 1]);
    /* Going through int32_t sign-extends the result, so -1 enters the hash as 0xffffffff. */
    sat = sat * 7 + (uint32_t)(int32_t)saturating_sub8(signal8[i], signal8[i + 1]);
  }
  report("saturation", sat, 0xfd0cde0du);

  uint16_t s16 = 1;
  uint32_t l16 = 0;
  for (int i = 0; i < 1000; i++) l16 += lcg16(&s16);
  report("lcg16 sum", l16, 0x01fadfdcu);
  report("lcg16 state", s16, 0x00004e79u);

  static int16_t shifted[512];
  uint32_t wrap = 0;
  for (int i = 0; i < 512; i++) {
    /* The index mask pairs the last element with the first. The cast drops the carry: 40000 +
       30000 becomes 4464. */
    uint16_t w = (uint16_t)(words16[i] + words16[(i + 1) & 511]);
    /* The difference can fall below -32768 and wraps when stored: 0 - 40000 becomes 25536. */
    shifted[i] = (int16_t)(words16[i] - 40000);
    wrap = wrap * 3 + w;
  }
  for (int i = 0; i < 512; i++) wrap = wrap * 3 + (uint32_t)(int32_t)shifted[i];
  report("halfword wrap", wrap, 0x8875fde0u);

  report("histogram", histogram_hash(pixels, 512), 0x066d48c0u);
  uint32_t divs = 0;
  for (int i = 0; i < 256; i++) {
    /* Setting the lowest bit rules out a zero divisor, and the local variable gives div16 an
       address to read from. */
    int16_t b = (int16_t)(samples[i + 1] | 1);
    divs = divs * 5 + (uint16_t)div16(&samples[i], &b);
    divs = divs * 5 + mod8(pixels[i], (uint8_t)(pixels[i + 1] | 1));
  }
  report("narrow division", divs, 0x34906859u);
  static const int16_t extremes[] = {-32768, 7, 32767, -2};
  /* Quotients truncate toward zero: -32768 / 7 is -4681 (0xedb7) and 32767 / -2 is -16383
     (0xc001). */
  report("div16 extremes", (uint16_t)div16(&extremes[0], &extremes[1]) + ((uint32_t)(uint16_t)div16(&extremes[2], &extremes[3]) << 16), 0xc001edb7u);

  struct packed_rgb px[64];
  for (int i = 0; i < 64; i++) {
    px[i].r = pixels[i];
    px[i].g = pixels[i + 64];
    px[i].b = pixels[i + 128];
    px[i].a = pixels[i + 192];
  }
  report("blend", blend(px, 64), 0xfbd73430u);

  uint32_t ext = 0;
  for (int i = 0; i < 512; i++) ext = ext * 31 + (uint32_t)(int32_t)signal8[i] + (uint32_t)(int32_t)samples[i] + words16[i];
  report("extensions", ext, 0x34c589fau);
  return (int)quix_failures;
}
