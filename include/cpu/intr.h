// Interrupt entry points. The machine delivers no interrupts.
#ifndef QUIX_CPU_INTR_H
#define QUIX_CPU_INTR_H

#include <cstdint>

void raise_intr(unsigned char no, unsigned int ret_addr);

// Devices call this from the clock's signal handler, so it must stay free of
// side effects.
void dev_raise_intr();

#endif
