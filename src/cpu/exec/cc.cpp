// The sixteen x86 condition codes over CF, ZF, SF and OF; the helpers inline
// the same evaluation (cpu/rtl.h), and only the parity codes reach here.
#include "cpu/rtl.h"

void rtl_setcc(unsigned int *dest, unsigned char cc) {
  if ((cc & 0xe) == 10) guest_panic(QUIX_FAULT_ILLEGAL, "q86 does not have PF");
  rtl_setcc_inline(dest, cc);
}
