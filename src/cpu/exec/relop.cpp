#include "cpu/rtl.h"

bool interpret_relop(unsigned int relop, unsigned int a, unsigned int b) {
  if (relop > RELOP_GTU) panic("unsupport relop = %d", (int)relop);
  return interpret_relop_inline(relop, a, b);
}
