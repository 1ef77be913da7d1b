/* The forms this machine decodes as the i386 does although its opcode
   tables began otherwise: 0x6b at the operand size with a byte immediate,
   0xe3 testing ecx. They must agree with the reference. */
    .text
    .globl main
main:
    movl $1000, %ecx
    imull $-3, %ecx, %edx       /* 6b d1 fd */
    cmpl $-3000, %edx
    jne 1f
    movw $300, %cx
    imulw $7, %cx, %dx          /* 66 6b d1 07 */
    cmpw $2100, %dx
    jne 1f
    movl $1, %ecx
    xorl %eax, %eax             /* CF clear: the tables' first 0xe3 jumped then */
    jecxz 1f                    /* e3: not taken, ecx is 1 */
    movl $0, %ecx
    cmpl $1, %eax               /* CF set */
    jecxz 2f                    /* taken, ecx is 0 */
1:  movl $1, %eax
    ret
2:  xorl %eax, %eax
    ret
