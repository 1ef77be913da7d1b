// Guest images in ELF form: an i386 executable loaded by its segments.
#ifndef QUIX_MONITOR_ELF_H
#define QUIX_MONITOR_ELF_H

#include <cstdint>
#include <cstdio>

// The file starts with the ELF magic (the position is left at the start).
bool is_elf_image(FILE *fp);

// Copies each PT_LOAD segment of the file to its physical address, zero past
// its file size, hands differential testing where the file bytes went, and
// returns the physical address to start at: the entry, a virtual address,
// translated through the segment whose file bytes hold it. A file that is
// not a 32-bit little-endian i386 executable, has a segment outside guest
// memory, or whose entry lies in no segment's file bytes, is a fatal stop
// naming the file and the problem.
uint32_t load_elf_image(FILE *fp, const char *path, long size);

// The longest model name a note gives (the rest is cut off).
constexpr int ELF_MODEL_NOTE_MAX = 32;
// The model an ELF image carries in its note (.note.quix: a note named
// "QUIX" of type 1 in an SHT_NOTE section), as a NUL-terminated word in
// word; false if it carries none.
bool elf_model_note(FILE *fp, long size, char word[ELF_MODEL_NOTE_MAX]);

#endif
