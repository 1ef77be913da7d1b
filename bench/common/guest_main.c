/* Guest side of a workload: run it and print the result line on the serial
   port. The same object goes into the QUIX image and the peers' images;
   only their start-up code differs. */
#include <stdint.h>
#include "../workloads/workload.h"
#include "report.h"

#define SERIAL_PORT 0x3f8
#define SERIAL_LSR_PORT 0x3fd
#define LSR_THR_EMPTY 0x20

static inline void outb(uint16_t port, uint8_t v) { __asm__ volatile("outb %0, %1" : : "a"(v), "Nd"(port)); }
static inline uint8_t inb(uint16_t port) {
  uint8_t v;
  __asm__ volatile("inb %1, %0" : "=a"(v) : "Nd"(port));
  return v;
}

/* A real UART drops bytes written while it is still sending. */
static void serial_putc(char c) {
  while (!(inb(SERIAL_LSR_PORT) & LSR_THR_EMPTY)) {}
  outb(SERIAL_PORT, (uint8_t)c);
}

static void serial_puts(const char *s) {
  while (*s) serial_putc(*s++);
}

static void serial_put_hex8(uint32_t v) {
  static const char digits[] = "0123456789abcdef";
  for (int shift = 28; shift >= 0; shift -= 4) serial_putc(digits[(v >> shift) & 0xf]);
}

int main(void) {
  uint32_t sum = workload_run();
  serial_puts(workload_name);
  serial_puts(CHECKSUM_LABEL);
  serial_put_hex8(sum);
  serial_putc('\n');
  return 0;
}

/* gcc may turn aggregate copies and clears into calls to these. */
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
