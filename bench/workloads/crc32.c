/* CRC-32 (the reflected 0xEDB88320 polynomial) with a 256-entry table over
   a 64 KiB buffer: table loads, shifts and xors byte by byte. */
#include "workload.h"

/* Folds CRCs into one checksum: first that of a fixed nine-byte string, then one per repetition
   over the buffer, which is refilled from a generator whose state runs on between repetitions. */
const char workload_name[] = "crc32";

#define BUF_SIZE 65536

static uint32_t crc_table[256];
static uint8_t buffer[BUF_SIZE];

static void make_table(void) {
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    crc_table[n] = c;
  }
}

static uint32_t crc32(const uint8_t *p, uint32_t len) {
  uint32_t c = 0xffffffffu;
  /* Each lookup does eight single-bit steps at once, so make_table must have run first. */
  for (uint32_t i = 0; i < len; i++) c = crc_table[(c ^ p[i]) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

uint32_t workload_run(void) {
  make_table();
  uint32_t h = mix(CHECKSUM_SEED, crc32((const uint8_t *)"123456789", 9));
  uint32_t state = 1;
  for (uint32_t rep = 0; rep < SCALE; rep++) {
    for (uint32_t i = 0; i < BUF_SIZE; i += 4) {
      uint32_t v = lcg_next(&state);
      buffer[i] = (uint8_t)(v >> 24);
      buffer[i + 1] = (uint8_t)(v >> 16);
      buffer[i + 2] = (uint8_t)(v >> 8);
      buffer[i + 3] = (uint8_t)v;
    }
    /* The length drops by one each repetition, from 65536 to 65281, then starts over. */
    h = mix(h, crc32(buffer, BUF_SIZE - (rep & 255)));
  }
  return h;
}
