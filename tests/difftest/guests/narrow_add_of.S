/* A 16-bit add that overflows: the i386 sets OF, this machine's flag rule
   for a narrow add never does. seto is where the registers part. */
    .text
    .globl main
main:
    xorl %ecx, %ecx
    movw $0x7fff, %ax
    addw $1, %ax
    seto %cl
    xorl %eax, %eax
    ret
