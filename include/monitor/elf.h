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

#endif
