/* Guest-side runtime of QUIX images: devices and the trap. */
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

static inline void outb(uint16_t port, uint8_t v) { __asm__ volatile("outb %0, %1" : : "a"(v), "Nd"(port)); }
static inline void outl(uint16_t port, uint32_t v) { __asm__ volatile("outl %0, %1" : : "a"(v), "Nd"(port)); }
static inline uint8_t inb(uint16_t port) { uint8_t v; __asm__ volatile("inb %1, %0" : "=a"(v) : "Nd"(port)); return v; }
static inline uint32_t inl(uint16_t port) { uint32_t v; __asm__ volatile("inl %1, %0" : "=a"(v) : "Nd"(port)); return v; }

/* Ends the run: HIT GOOD TRAP when code is 0, BAD otherwise. */
static inline __attribute__((noreturn)) void quix_trap(uint32_t code) {
  __asm__ volatile(".byte 0xd6" : : "a"(code));
  for (;;) {}
}

void quix_putc(char c);
void quix_puts(const char *s);
void quix_put_dec(uint32_t v);
void quix_put_hex(uint32_t v);
uint32_t quix_uptime_ms(void);

/* Self-checking programs: count failures, report them, trap with the count. */
extern uint32_t quix_failures;
void quix_check(int ok, const char *what);

void *memcpy(void *dst, const void *src, uint32_t n);
void *memset(void *dst, int c, uint32_t n);
int memcmp(const void *a, const void *b, uint32_t n);

/* 64-bit shifts, rotates, byte swaps, bit tests and 16-bit sign extension
   that keep to the emulated subset. */
#include "quix-integer.h"

#endif
