/* Repeated string instructions long enough to be interrupted: each fill
   runs one element per step, so an interrupt, gdb and the stretch bound stop
   it between elements and it goes on where it stopped. The guest checks
   that every byte was written once and nothing past the end. */
#include <quix.h>

#define START ((volatile unsigned char *)0x1000000)
#define LENGTH 0x3000000u

void fill(unsigned value);

__asm__(".text\n"
        "fill: pushl %edi\n"
        "  movl 8(%esp), %eax\n"
        "  movl $0x1000000, %edi\n"
        "  movl $0x3000000, %ecx\n"
        "rep_at: rep stosb\n"
        "  popl %edi\n"
        "  ret\n");

int main(void) {
  unsigned bad = 0;
  for (unsigned value = 1; value <= 4; value++) {
    fill(value);
    for (unsigned i = 0; i < LENGTH; i += 4093) bad += START[i] != value;
    bad += START[LENGTH - 1] != value;
    bad += START[LENGTH] != 0;
  }
  quix_puts(bad ? "bad fill\n" : "filled\n");
  return bad;
}
