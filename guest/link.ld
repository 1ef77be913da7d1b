/* Guest images are flat binaries loaded at 1 MiB; _start must come first. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)
/* Code and data in segments of their own, one right after the other: the
   flat image has no gaps, and the linker sees no segment that is writable
   and executable at once. */
PHDRS
{
  code PT_LOAD FLAGS(5);
  data PT_LOAD FLAGS(6);
}
SECTIONS
{
  . = 0x100000;
  .text : { *(.text.start) *(.text .text.*) } :code
  .rodata : { *(.rodata .rodata.*) } :code
  .data : { *(.data .data.*) } :data
  /* bss is kept inside the image so that it is zero when loaded. */
  .bss : { *(.bss .bss.*) *(COMMON) } :data
  /* a byte of data after bss makes objcopy write bss out as zeros. */
  .end : { BYTE(0) } :data
  _end = .;
  /* The kit's model note, outside the loaded image. */
  .note.quix 0 : { KEEP(*(.note.quix)) } :NONE
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
