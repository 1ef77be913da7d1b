#include "cpu/intr.h"

#include "common.h"

// A stub kept by name with its report: nothing delivers an interrupt.
void raise_intr(unsigned char, unsigned int) { TODO(); }

void dev_raise_intr() {}
