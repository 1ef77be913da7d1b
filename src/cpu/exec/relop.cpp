// The relational operators, kept by name: no helper uses them (jcc tests its
// condition itself).
#include "cpu/rtl.h"

bool interpret_relop(unsigned int relop, unsigned int a, unsigned int b) {
  switch (relop) {
  case RELOP_FALSE: return false;
  case RELOP_TRUE: return true;
  case RELOP_EQ: return a == b;
  case RELOP_NE: return a != b;
  case RELOP_LT: return (int32_t)a < (int32_t)b;
  case RELOP_GE: return (int32_t)a >= (int32_t)b;
  case RELOP_LE: return (int32_t)a <= (int32_t)b;
  case RELOP_GT: return (int32_t)a > (int32_t)b;
  case RELOP_LTU: return a < b;
  case RELOP_GEU: return a >= b;
  case RELOP_LEU: return a <= b;
  case RELOP_GTU: return a > b;
  default: panic("unsupport relop = %d", (int)relop);
  }
}
