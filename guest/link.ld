/* Guest images are flat binaries loaded at 1 MiB; _start must come first. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)
SECTIONS
{
  . = 0x100000;
  .text : { *(.text.start) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  /* bss is kept inside the image so that it is zero when loaded. */
  .bss : { *(.bss .bss.*) *(COMMON) }
  /* a byte of data after bss makes objcopy write bss out as zeros. */
  .end : { BYTE(0) }
  _end = .;
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
