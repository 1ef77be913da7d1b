/* The model an image is built for, in a note that quix and quix-opcheck
   read from NAME.elf. The section is not allocated, so NAME.bin is the
   same with or without it. quix_guest assembles this with QUIX_MODEL_I386
   defined for the i386 model. */
    .section .note.quix, "", @note
    .balign 4
    .long 5                 /* name size: "QUIX" and its NUL */
    .long 2f - 1f           /* desc size */
    .long 1                 /* type: the model */
    .asciz "QUIX"
    .balign 4
1:
#ifdef QUIX_MODEL_I386
    .asciz "i386"
#else
    .asciz "q86"
#endif
2:  .balign 4
