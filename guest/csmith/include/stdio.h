/* What csmith's programs take from stdio.h, for a guest: printf writes to
   the serial port (printf.c). */
#ifndef QUIX_CSMITH_STDIO_H
#define QUIX_CSMITH_STDIO_H

int printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif
