/* The guest API for a 32-bit Linux process: the CPU test programs are also
   built against this header and run on the host processor, so their output
   can be compared with the emulator's. The serial port becomes standard
   output and the trap becomes exit. */
#ifndef QUIX_GUEST_H
#define QUIX_GUEST_H

#include <stdint.h>

#define SERIAL_PORT      0x3f8
#define SERIAL_LSR_PORT  0x3fd
#define RTC_PORT         0x48
#define KBD_DATA_PORT    0x60
#define SCREEN_SIZE_PORT 0x100
#define FB_ADDR          0x40000
#define SCREEN_W         400
#define SCREEN_H         300
#define KEY_PRESSED      0x8000

static inline void linux_write(const void *p, uint32_t n) {
  int32_t ret;
  __asm__ volatile("int $0x80" : "=a"(ret) : "a"(4), "b"(1), "c"(p), "d"(n) : "memory");
  (void)ret;
}

static inline void outb(uint16_t port, uint8_t v) {
  if (port == SERIAL_PORT) linux_write(&v, 1);
}
static inline void outl(uint16_t port, uint32_t v) { (void)port; (void)v; }
static inline uint8_t inb(uint16_t port) { return port == SERIAL_LSR_PORT ? 0x20 : 0; }
static inline uint32_t inl(uint16_t port) { (void)port; return 0; }

static inline __attribute__((noreturn)) void quix_trap(uint32_t code) {
  __asm__ volatile("int $0x80" : : "a"(1), "b"(code));
  for (;;) {}
}

void quix_putc(char c);
void quix_puts(const char *s);
void quix_put_dec(uint32_t v);
void quix_put_hex(uint32_t v);
uint32_t quix_uptime_ms(void);

extern uint32_t quix_failures;
void quix_check(int ok, const char *what);

void *memcpy(void *dst, const void *src, uint32_t n);
void *memset(void *dst, int c, uint32_t n);
int memcmp(const void *a, const void *b, uint32_t n);

/* Marks the host build, which checks the integer helpers against C's own
   operators. */
#define QUIX_NATIVE 1
#include <quix-integer.h>

#endif
