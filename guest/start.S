/* Entry of every guest image: a stack at the top of guest memory, then main;
   its return value becomes eax for the trap (0 = good trap). */
    .section .text.start, "ax"
    .globl _start
_start:
    movl $0x8000000, %esp
    movl $0, %ebp
    call main
    .byte 0xd6
1:  jmp 1b

/* No executable stack: the linker asks every object to say so. */
    .section .note.GNU-stack, "", @progbits
