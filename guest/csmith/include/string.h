/* The block routines of the kit's runtime (runtime.c). */
#ifndef QUIX_CSMITH_STRING_H
#define QUIX_CSMITH_STRING_H

#include <stddef.h>

void *memcpy(void *dst, const void *src, size_t n);
void *memset(void *dst, int c, size_t n);
int memcmp(const void *a, const void *b, size_t n);

#endif
