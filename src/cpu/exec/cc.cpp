// The sixteen x86 condition codes over CF, ZF, SF and OF. Kept by name: the
// helpers inline the evaluation (cpu/rtl.h), and only the parity codes,
// which stop here, reach it.
#include "cpu/rtl.h"

void rtl_setcc(unsigned int *dest, unsigned char cc) {
  if ((cc & 0xe) == 10) guest_panic(QUIX_FAULT_ILLEGAL, "q86 does not have PF");
  rtl_setcc_inline(dest, cc);
}
