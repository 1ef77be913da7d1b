// Bitwise logic, shifts, the rotate and set-byte-on-condition.
#include "cpu/exec.h"
#include "cpu/operand.h"

namespace EHelperImpl {

static void logic_flags(uint32_t r) {
  rtl_update_ZFSF(r, id_dest.width);
  rtl_set_CF(false);
  rtl_set_OF(false);
}

void and_(unsigned int *) {
  sign_extend_source(id_dest, id_src);
  uint32_t r = id_dest.value & id_src.value;
  operand_store(&id_dest, r);
  logic_flags(r);
}

void or_(unsigned int *) {
  sign_extend_source(id_dest, id_src);
  uint32_t r = id_dest.value | id_src.value;
  operand_store(&id_dest, r);
  logic_flags(r);
}

void xor_(unsigned int *) {
  sign_extend_source(id_dest, id_src);
  uint32_t r = id_dest.value ^ id_src.value;
  operand_store(&id_dest, r);
  logic_flags(r);
}

void test(unsigned int *) {
  sign_extend_source(id_dest, id_src);
  logic_flags(id_dest.value & id_src.value);
}

void not_(unsigned int *) {
  t0 = ~id_dest.value;
  operand_store(&id_dest, t0);
}

// Only the low five bits of a count are used, at every width. Shifts and
// the rotate leave CF and OF alone.
void shl(unsigned int *) {
  t0 = id_dest.value << (id_src.value & 31);
  operand_store(&id_dest, t0);
  rtl_update_ZFSF(t0, id_dest.width);
}

void shr(unsigned int *) {
  t0 = id_dest.value >> (id_src.value & 31);
  operand_store(&id_dest, t0);
  rtl_update_ZFSF(t0, id_dest.width);
}

void sar(unsigned int *) {
  t1 = rtl_sext(id_dest.value, id_dest.width);
  t0 = (uint32_t)((int32_t)t1 >> (id_src.value & 31));
  operand_store(&id_dest, t0);
  rtl_update_ZFSF(t0, id_dest.width);
}

// A count of the width or more rotates by the count modulo the width (the
// widths are powers of two).
void rol(unsigned int *) {
  uint32_t w = 8 * id_dest.width;
  uint32_t c = (id_src.value & 31) & (w - 1);
  t0 = (id_dest.value << c) | (id_dest.value >> ((w - c) & 31));
  operand_store(&id_dest, t0);
  rtl_update_ZFSF(t0, id_dest.width);
}

void setcc(unsigned int *) {
  rtl_setcc_inline(&t0, decoding.opcode & 0xf);
  operand_store(&id_dest, t0);
}

} // namespace EHelperImpl
