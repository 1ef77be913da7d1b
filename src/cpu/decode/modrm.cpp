// ModR/M and SIB addressing (32-bit forms only; there is no address-size
// prefix); the rules themselves are in cpu/operand.h, which the decode
// helpers inline.
#include "cpu/operand.h"

// Kept by name with its check; the decode helpers inline modrm_address.
void load_addr(unsigned int *eip, ModR_M *m, Operand *rm) {
  quix_assert(m->mod != 3);
  uint32_t pc = *eip;
  rm->mem_addr = modrm_address(record(eip), pc, m->mod, m->rm);
  rm->kind = OPERAND_MEM;
  *eip = pc;
}
