/* An 8-bit add whose sum is 0x100: the i386 sets ZF, this machine's flag
   rule (on the 32-bit sum of the sign-extended bytes, -256) does not. The
   flags are not compared; setz is where the registers part. */
    .text
    .globl main
main:
    xorl %ebx, %ebx
    movb $0x80, %al
    addb %al, %al
    setz %bl
    xorl %eax, %eax
    ret
