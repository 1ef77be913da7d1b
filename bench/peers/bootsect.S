/* Boot sector of the Bochs disk image. The BIOS loads it at 0x7c00 in real
   mode; it reads the 512 KiB after it (the workload image, sectors 1-1024)
   to 0x10000 with the BIOS's LBA disk read, enables A20, enters 32-bit
   protected mode with flat 4 GiB segments, copies the image to 0x100000,
   where it was linked, and jumps there. */
#define LOAD_SEGMENT 0x1000
#define CHUNK_SECTORS 64
#define CHUNKS 16
#define IMAGE_BASE 0x100000
#define IMAGE_BYTES (CHUNKS * CHUNK_SECTORS * 512)

    .code16
    .section .text, "ax"
    .globl _start
_start:
    cli
    xorw %ax, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movw $0x7c00, %sp
    movb %dl, boot_drive
    sti

    movw $CHUNKS, %cx
read_chunk:
    pushw %cx
    movw $disk_packet, %si
    movb $0x42, %ah
    movb boot_drive, %dl
    int $0x13
    popw %cx
    jc disk_error
    addl $CHUNK_SECTORS, packet_lba
    addw $(CHUNK_SECTORS * 512 / 16), packet_segment
    decw %cx
    jnz read_chunk

    cli
    inb $0x92, %al              /* fast A20 */
    orb $2, %al
    andb $0xfe, %al
    outb %al, $0x92

    lgdt gdt_descriptor
    movl %cr0, %eax
    orl $1, %eax
    movl %eax, %cr0
    ljmp $0x08, $protected_mode

disk_error:
    movw $0x8900, %dx           /* no image: end Bochs at once */
    movw $shutdown_word, %si
1:  lodsb
    testb %al, %al
    jz 2f
    outb %al, %dx
    jmp 1b
2:  hlt
    jmp 2b

    .code32
protected_mode:
    movw $0x10, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movw %ax, %fs
    movw %ax, %gs
    movl $(LOAD_SEGMENT * 16), %esi
    movl $IMAGE_BASE, %edi
    movl $(IMAGE_BYTES / 4), %ecx
    cld
    rep movsl
    movl $IMAGE_BASE, %eax
    jmp *%eax

boot_drive:
    .byte 0
shutdown_word:
    .asciz "Shutdown"

    .align 4
disk_packet:
    .byte 16, 0
    .word CHUNK_SECTORS
    .word 0                     /* offset */
packet_segment:
    .word LOAD_SEGMENT
packet_lba:
    .long 1, 0

    .align 8
gdt:
    .quad 0
    .quad 0x00cf9a000000ffff    /* 0x08: code, base 0, limit 4 GiB */
    .quad 0x00cf92000000ffff    /* 0x10: data, base 0, limit 4 GiB */
gdt_descriptor:
    .word gdt_descriptor - gdt - 1
    .long gdt

    .org 510
    .word 0xaa55
