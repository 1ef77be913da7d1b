// Guest images in ELF form: an i386 executable loaded by its segments.
#ifndef QUIX_MONITOR_ELF_H
#define QUIX_MONITOR_ELF_H

#include <cstdint>
#include <cstdio>

// The file starts with the ELF magic (the position is left at the start).
bool is_elf_image(FILE *fp);

// Copies each PT_LOAD segment of the file to its physical address, zero past
// its file size, and returns the entry address; *span is the number of bytes
// from the image base to the end of the highest segment (what differential
// testing copies). A file that is not a 32-bit little-endian i386
// executable, or has a segment outside guest memory, is a fatal stop naming
// the file and the problem.
uint32_t load_elf_image(FILE *fp, const char *path, long size, long *span);

// The longest model name a note gives (the rest is cut off).
constexpr int ELF_MODEL_NOTE_MAX = 32;
// The model an ELF image carries in its note (.note.quix: a note named
// "QUIX" of type 1 in an SHT_NOTE section), as a NUL-terminated word in
// word; false if it carries none.
bool elf_model_note(FILE *fp, long size, char word[ELF_MODEL_NOTE_MAX]);

#endif
