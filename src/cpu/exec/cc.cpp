// The sixteen x86 condition codes over CF, ZF, SF and OF.
#include "cpu/rtl.h"

void rtl_setcc(unsigned int *dest, unsigned char cc) {
  bool cf = cpu_eflags::get<EFLAGS_CF>();
  bool zf = cpu_eflags::get<EFLAGS_ZF>();
  bool sf = cpu_eflags::get<EFLAGS_SF>();
  bool of = cpu_eflags::get<EFLAGS_OF>();
  switch (cc & 0xe) {
  case 0: *dest = of; break;
  case 2: *dest = cf; break;
  case 4: *dest = zf; break;
  case 6: *dest = cf || zf; break;
  case 8: *dest = sf; break;
  case 10: panic("q86 does not have PF");
  case 12: *dest = sf != of; break;
  default: *dest = zf || (sf != of); break;
  }
  // Odd codes are the negations.
  if (cc & 1) {
    at = 1;
    *dest ^= at;
  }
}
