/* Start-up of a workload under Bochs, entered at 0x100000 by the boot sector
   in 32-bit protected mode. The same stack as a QUIX image, the serial line
   set to 8 data bits (after reset a UART sends 5), main, a wait until the
   UART has sent its last byte, then the word "Shutdown" written to port
   0x8900, which ends Bochs, in place of the 0xd6 trap. */
    .section .text.start, "ax"
    .globl _start
_start:
    movl $0x8000000, %esp
    movl $0, %ebp
    movw $0x3fb, %dx            /* serial line: 8 data bits, no parity, 1 stop */
    movb $0x03, %al
    outb %al, %dx
    call main
    movl %eax, %ebx
    movw $0x3fd, %dx            /* let the UART finish sending */
3:  inb %dx, %al
    testb $0x40, %al
    jz 3b
    movl %ebx, %eax
    movw $0x8900, %dx
    movl $shutdown_word, %esi
2:  movb (%esi), %al
    testb %al, %al
    jz 1f
    outb %al, %dx
    incl %esi
    jmp 2b
1:  hlt
    jmp 1b

shutdown_word:
    .asciz "Shutdown"
