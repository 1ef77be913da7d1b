/* Layout of the peers' workload images: that of QUIX images, except that the
   writable data starts on its own page. Both peers translate or cache guest
   code per page and drop it when the page is written; a store to a counter
   next to the code would cost them a retranslation every time. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)
SECTIONS
{
  . = 0x100000;
  .text : { *(.text.start) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  . = ALIGN(4096);
  .data : { *(.data .data.*) }
  .bss : { *(.bss .bss.*) *(COMMON) }
  .end : { BYTE(0) }
  _end = .;
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
