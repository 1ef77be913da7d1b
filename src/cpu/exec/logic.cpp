// Bitwise logic, shifts, the rotate and set-byte-on-condition.
#include "cpu/exec.h"
#include "cpu/operand.h"

namespace EHelperImpl {

void and_(unsigned int *) {
  sign_extend_source(id_dest, id_src);
  uint32_t r = id_dest.value & id_src.value;
  operand_store(&id_dest, r);
  rtl_update_logic_flags(r, id_dest.width);
}

void or_(unsigned int *) {
  sign_extend_source(id_dest, id_src);
  uint32_t r = id_dest.value | id_src.value;
  operand_store(&id_dest, r);
  rtl_update_logic_flags(r, id_dest.width);
}

void xor_(unsigned int *) {
  sign_extend_source(id_dest, id_src);
  uint32_t r = id_dest.value ^ id_src.value;
  operand_store(&id_dest, r);
  rtl_update_logic_flags(r, id_dest.width);
}

void test(unsigned int *) {
  sign_extend_source(id_dest, id_src);
  rtl_update_logic_flags(id_dest.value & id_src.value, id_dest.width);
}

void not_(unsigned int *) {
  operand_store(&id_dest, ~id_dest.value);
}

// Only the low five bits of a count are used, at every width. Shifts and
// the rotate leave CF and OF alone.
void shl(unsigned int *) {
  uint32_t r = id_dest.value << (id_src.value & 31);
  operand_store(&id_dest, r);
  rtl_update_ZFSF(r, id_dest.width);
}

void shr(unsigned int *) {
  uint32_t r = id_dest.value >> (id_src.value & 31);
  operand_store(&id_dest, r);
  rtl_update_ZFSF(r, id_dest.width);
}

void sar(unsigned int *) {
  uint32_t r = (uint32_t)((int32_t)rtl_sext(id_dest.value, id_dest.width) >> (id_src.value & 31));
  operand_store(&id_dest, r);
  rtl_update_ZFSF(r, id_dest.width);
}

// A count of the width or more rotates by the count modulo the width (the
// widths are powers of two).
void rol(unsigned int *) {
  uint32_t w = 8 * id_dest.width;
  uint32_t c = (id_src.value & 31) & (w - 1);
  uint32_t r = (id_dest.value << c) | (id_dest.value >> ((w - c) & 31));
  operand_store(&id_dest, r);
  rtl_update_ZFSF(r, id_dest.width);
}

void setcc(unsigned int *) {
  uint32_t r;
  rtl_setcc_inline(&r, decoding.opcode & 0xf);
  operand_store(&id_dest, r);
}

} // namespace EHelperImpl
