/* Start-up of a workload under qemu-system-i386 -kernel. The multiboot
   loader places the ELF segments and enters 32-bit protected mode with flat
   segments and interrupts off. Then: the same stack as a QUIX image, the
   serial line set to 8 data bits (after reset a UART sends 5), main, a wait
   until the UART has sent its last byte, and the exit device at port 0xf4 in
   place of the 0xd6 trap. qemu exits with (value << 1) | 1: main's 0 gives 1. */
#define MULTIBOOT_MAGIC 0x1badb002
#define MULTIBOOT_FLAGS 0

    .section .text.start, "ax"
    .align 4
multiboot_header:
    .long MULTIBOOT_MAGIC
    .long MULTIBOOT_FLAGS
    .long -(MULTIBOOT_MAGIC + MULTIBOOT_FLAGS)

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
    outl %eax, $0xf4
1:  hlt
    jmp 1b
