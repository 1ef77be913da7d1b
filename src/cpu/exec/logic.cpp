// Bitwise logic, shifts, the rotate and set-byte-on-condition.
#include "cpu/exec.h"
#include "cpu/operand.h"

namespace EHelperImpl {

void and_(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  sign_extend_source(d.id_dest, d.id_src);
  uint32_t r = d.id_dest.value & d.id_src.value;
  operand_store(d, &d.id_dest, r);
  rtl_update_logic_flags(r, d.id_dest.width);
}

void or_(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  sign_extend_source(d.id_dest, d.id_src);
  uint32_t r = d.id_dest.value | d.id_src.value;
  operand_store(d, &d.id_dest, r);
  rtl_update_logic_flags(r, d.id_dest.width);
}

void xor_(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  sign_extend_source(d.id_dest, d.id_src);
  uint32_t r = d.id_dest.value ^ d.id_src.value;
  operand_store(d, &d.id_dest, r);
  rtl_update_logic_flags(r, d.id_dest.width);
}

void test(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  sign_extend_source(d.id_dest, d.id_src);
  rtl_update_logic_flags(d.id_dest.value & d.id_src.value, d.id_dest.width);
}

void not_(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  operand_store(d, &d.id_dest, ~d.id_dest.value);
}

// Only the low five bits of a count are used, at every width. Shifts and
// the rotate leave CF and OF alone.
void shl(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  uint32_t r = d.id_dest.value << (d.id_src.value & 31);
  operand_store(d, &d.id_dest, r);
  rtl_update_ZFSF(r, d.id_dest.width);
}

void shr(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  uint32_t r = d.id_dest.value >> (d.id_src.value & 31);
  operand_store(d, &d.id_dest, r);
  rtl_update_ZFSF(r, d.id_dest.width);
}

void sar(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  uint32_t r = (uint32_t)((int32_t)rtl_sext(d.id_dest.value, d.id_dest.width) >> (d.id_src.value & 31));
  operand_store(d, &d.id_dest, r);
  rtl_update_ZFSF(r, d.id_dest.width);
}

// A count of the width or more rotates by the count modulo the width (the
// widths are powers of two).
void rol(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  uint32_t w = 8 * d.id_dest.width;
  uint32_t c = (d.id_src.value & 31) & (w - 1);
  uint32_t r = (d.id_dest.value << c) | (d.id_dest.value >> ((w - c) & 31));
  operand_store(d, &d.id_dest, r);
  rtl_update_ZFSF(r, d.id_dest.width);
}

void setcc(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  uint32_t r;
  if ((d.opcode & 0xe) == 10) publish(d); // the parity codes stop there
  rtl_setcc_inline(&r, d.opcode & 0xf);
  operand_store(d, &d.id_dest, r);
}

} // namespace EHelperImpl
