/* Code that keeps a constant right beside itself: near_word reads the word
   7 bytes after the start of the reading instruction (its bytes decode as
   nops, for the checker's sake). main calls it twice, so that a read and an
   access watchpoint each get a read to stop on. */
#include <quix.h>

unsigned near_word(void);
__asm__(".text\n"
        ".globl near_word\n"
        "near_word:\n"
        "  movl near, %eax\n"
        "  jmp 1f\n"
        "near: .long 0x90909090\n"
        "1: ret\n");

int main(void) {
  unsigned a = near_word();
  unsigned b = near_word();
  return a == 0x90909090 && b == a ? 0 : 1;
}
