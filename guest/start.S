/* Entry of every guest image: a stack at the top of guest memory, then
   main(0, {0}) with both arguments inside guest memory and the stack
   16-byte aligned at the call; main's return value becomes eax for the
   trap (0 = good trap). */
    .section .text.start, "ax"
    .globl _start
_start:
    movl $0x7ffffe0, %esp
    movl $0, %ebp
    movl %ebp, 0x1c(%esp)       /* argv[0] = 0, at 0x7fffffc */
    movl %ebp, (%esp)           /* argc = 0 */
    leal 0x1c(%esp), %eax
    movl %eax, 4(%esp)          /* argv */
    call main
    .byte 0xd6
1:  jmp 1b

/* No executable stack: the linker asks every object to say so. */
    .section .note.GNU-stack, "", @progbits
