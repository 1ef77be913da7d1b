// ModR/M and SIB addressing (32-bit forms only; there is no address-size
// prefix). The decode helpers inline the same rules (cpu/operand.h).
#include "cpu/operand.h"

void load_addr(unsigned int *eip, ModR_M *m, Operand *rm) {
  quix_assert(m->mod != 3);

  t0 = 0;
  int base = m->rm;
  int index = -1;
  int scale = 0;

  // rm 4 always means a SIB byte follows.
  if (base == 4) {
    ModR_M sib = modrm_fields(vaddr_read(*eip, 1));
    (*eip)++;
    scale = sib.mod;
    if (sib.reg != 4) index = sib.reg; // index 4: no index, so esp can only be a base
    base = sib.rm;
  }

  switch (m->mod) {
  case 0:
    if (base == 5) {
      base = -1; // mod 0 with base 5: a 32-bit displacement and no base
      at = vaddr_read(*eip, 4);
      *eip += 4;
      t0 += at;
    }
    break;
  case 1:
    at = rtl_sext(vaddr_read(*eip, 1), 1);
    *eip += 1;
    t0 += at;
    break;
  default:
    at = vaddr_read(*eip, 4);
    *eip += 4;
    t0 += at;
    break;
  }

  if (base != -1) t0 += reg_l(base);
  if (index != -1) {
    t1 = reg_l(index) << scale;
    at = scale;
    t0 += t1;
  }

  rm->mem_addr = t0;
  rm->kind = OPERAND_MEM;
}

void read_ModR_M(unsigned int *eip, Operand *rm, bool load_rm_val, Operand *reg,
                 bool load_reg_val) {
  modrm_decode(eip, rm, load_rm_val, reg, load_reg_val);
}
