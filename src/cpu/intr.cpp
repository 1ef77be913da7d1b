#include "cpu/intr.h"

#include "common.h"

void raise_intr(unsigned char, unsigned int) { TODO(); }

void dev_raise_intr() {}
