/* The devices as the guest sees them through in and out. */
#include <quix.h>

static inline uint16_t inw(uint16_t port) { uint16_t v; __asm__ volatile("inw %1, %0" : "=a"(v) : "Nd"(port)); return v; }
static inline void outw(uint16_t port, uint16_t v) { __asm__ volatile("outw %0, %1" : : "a"(v), "Nd"(port)); }

int main(void) {
  quix_check(inb(SERIAL_LSR_PORT) == 0x20, "line status reads 0x20");

  /* Ports nobody owns are plain storage. */
  outl(0x200, 0x11223344);
  quix_check(inl(0x200) == 0x11223344, "unowned port keeps a word");
  quix_check(inb(0x201) == 0x33, "unowned port is little-endian");
  outb(0x202, 0xaa);
  quix_check(inl(0x200) == 0x11aa3344, "a byte write changes one byte");

  /* Wider than the one-port serial block: stored, not printed. */
  outw(SERIAL_PORT, 0x4241);
  quix_check(inw(SERIAL_PORT) == 0x4241, "a 2-byte serial access is plain storage");

  uint32_t first = inl(RTC_PORT);
  quix_check(first < 60000, "the clock starts near zero");
  outl(RTC_PORT, 0x12345678);
  quix_check(inl(RTC_PORT) != 0x12345678, "a read replaces what was written");
  uint32_t t = first, spins = 0;
  while ((t = inl(RTC_PORT)) < first + 50 && ++spins < 50000000) {}
  quix_check(t >= first + 50, "the clock advances");

  quix_check(inl(KBD_DATA_PORT) == 0, "no key pending");

  quix_puts("rtc ");
  quix_put_dec(first);
  quix_putc(' ');
  quix_put_dec(t);
  quix_putc('\n');
  return quix_failures;
}
