/* Entry of the native build of a CPU test program: main's result is the
   exit status, as it is eax at the trap in the emulator. */
    .section .text.start, "ax"
    .globl _start
_start:
    call main
    movl %eax, %ebx
    movl $1, %eax
    int $0x80
