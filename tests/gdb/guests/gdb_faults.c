/* One fault of each kind the machine stops on, chosen by `which` (set by the
   debugger before the guest runs). Each snippet prepares the registers and
   faults at its label NAME_at; the registers it sets show what the faulting
   instruction would have changed. The instructions outside the subset sit
   in a data section, where the checker does not look for code. */
#include <quix.h>

volatile int which;

void fault_store(void), fault_push(void), fault_call(void), fault_leave(void),
    fault_pop(void), fault_fetch(void), fault_pusha(void), fault_jump16(void),
    fault_parity(void), fault_out(void), fault_in(void), fault_divide(void),
    fault_ud2(void);

__asm__(".text\n"
        "fault_store: movl $0x5a5a, %eax\n"
        "store_at: movl %eax, 0x9000000\n"
        "  ret\n"
        "fault_push: movl %esp, %edx\n"
        "  movl $0x9000000, %esp\n"
        "push_at: pushl $7\n"
        "fault_call: movl $0x9000000, %esp\n"
        "call_at: call fault_store\n"
        "fault_leave: movl %esp, %edx\n"
        "  movl $0x9000000, %ebp\n"
        "leave_at: leave\n"
        "fault_pop: movl %esp, %edx\n"
        "pop_at: popl 0x9000000\n"
        "fault_fetch: movl $0x9000000, %eax\n"
        "  jmp *%eax\n"
        "fault_out: movb $5, %al\n"
        "out_at: outb %al, $0x60\n"
        "fault_in: movl $0x12345678, %eax\n"
        "in_at: inb $0x61, %al\n"
        "fault_divide: movl $0x1234, %eax\n"
        "  xorl %edx, %edx\n"
        "  xorl %ecx, %ecx\n"
        "divide_at: divl %ecx\n"
        ".section .rodata.faults, \"a\"\n"
        "fault_pusha: movl %esp, %edx\n"
        "pusha_at: pusha\n"
        "fault_jump16: movl %esp, %edx\n"
        "jump16_at: .byte 0x66, 0xe9, 0x00, 0x00\n"
        "fault_parity: cmpl %eax, %eax\n"
        "parity_at: jp 1f\n"
        "1: ret\n"
        "fault_ud2: movl $0x77, %eax\n"
        "ud2_at: ud2\n"
        ".text\n");

static void (*const faults[])(void) = {
    fault_store, fault_push,  fault_call,   fault_leave, fault_pop,    fault_fetch, fault_pusha,
    fault_jump16, fault_parity, fault_out, fault_in, fault_divide, fault_ud2,
};

int main(void) {
  faults[which]();
  return 0;
}
