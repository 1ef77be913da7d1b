/* 0x9a with a null selector: this machine, having no segments, calls the
   offset; the i386 faults on loading the selector into CS. */
    .text
    .globl main
main:
    lcall $0, $target
    ret
target:
    xorl %eax, %eax
    ret
