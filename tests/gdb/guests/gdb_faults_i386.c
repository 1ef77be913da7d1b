/* The i386 model's instructions that make several stack accesses, each
   stopped by an access outside guest memory after an earlier one would have
   succeeded; chosen by `which`, as in gdb_faults.c. */
#include <quix.h>

volatile int which;

void fault_pushf(void), fault_pushad(void), fault_popad(void), fault_enter(void),
    fault_rep(void);

__asm__(".text\n"
        "fault_pushf: movl %esp, %edx\n"
        "  movl $0x9000000, %esp\n"
        "pushf_at: pushfl\n"
        /* The first two pushes fit above address 0, the third is below. */
        "fault_pushad: movl $0x11111111, 0\n"
        "  movl $0x11111111, 4\n"
        "  movl %esp, %edx\n"
        "  movl $8, %esp\n"
        "pushad_at: pushal\n"
        /* Four words are read before the end of memory. */
        "fault_popad: movl %esp, %edx\n"
        "  movl $0x7fffff0, %esp\n"
        "  movl $0x5a5a, %edi\n"
        "popad_at: popal\n"
        /* The push of ebp fits; the copy of the outer frame is read outside. */
        "fault_enter: movl %esp, %edx\n"
        "  movl $0x9000000, %ebp\n"
        "  movl $0x22222222, -4(%esp)\n"
        "enter_at: enter $0, $2\n"
        /* 0x1000 bytes fit below the end of memory, the next does not. */
        "fault_rep: movl $0x7fff000, %edi\n"
        "  movl $0x2000, %ecx\n"
        "  movb $0x33, %al\n"
        "rep_at: rep stosb\n");

static void (*const faults[])(void) = {fault_pushf, fault_pushad, fault_popad, fault_enter,
                                       fault_rep};

int main(void) {
  faults[which]();
  return 0;
}
