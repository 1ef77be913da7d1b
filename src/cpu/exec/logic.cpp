// Bitwise logic, shifts, the rotate and set-byte-on-condition.
#include "cpu/exec.h"
#include "cpu/operand.h"

namespace EHelperImpl {

// AF, undefined after a logic operation, keeps its value in the i386 model.
template <Model M> static inline void logic_flags(uint32_t r, int width) {
  if constexpr (M == Model::i386) rtl_i386::logic(r, width);
  else rtl_update_logic_flags(r, width);
}

template <Model M> void and_(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  sign_extend_source(d.id_dest, d.id_src);
  uint32_t r = d.id_dest.value & d.id_src.value;
  operand_store(d, &d.id_dest, r);
  logic_flags<M>(r, d.id_dest.width);
}

template <Model M> void or_(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  sign_extend_source(d.id_dest, d.id_src);
  uint32_t r = d.id_dest.value | d.id_src.value;
  operand_store(d, &d.id_dest, r);
  logic_flags<M>(r, d.id_dest.width);
}

template <Model M> void xor_(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  sign_extend_source(d.id_dest, d.id_src);
  uint32_t r = d.id_dest.value ^ d.id_src.value;
  operand_store(d, &d.id_dest, r);
  logic_flags<M>(r, d.id_dest.width);
}

template <Model M> void test(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  sign_extend_source(d.id_dest, d.id_src);
  logic_flags<M>(d.id_dest.value & d.id_src.value, d.id_dest.width);
}

void not_(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  operand_store(d, &d.id_dest, ~d.id_dest.value);
}

// Only the low five bits of a count are used, at every width. q86's shifts
// and rotate set ZF and SF and leave CF and OF alone. The i386 model's
// change no flag for a count of 0; its OF for a count other than 1, and
// its AF, are undefined: OF is computed as for a count of 1 and AF keeps
// its value. A rotate sets only CF and OF.
static inline uint32_t shift_count(const DecodeInfo &d) { return d.id_src.value & 31; }
static inline uint32_t msb(uint32_t v, int width) { return (v & sign_bit_mask[width]) != 0; }

template <Model M> void shl(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  uint32_t c = shift_count(d);
  if constexpr (M == Model::i386) {
    if (c == 0) return;
    int w = d.id_dest.width;
    uint32_t v = d.id_dest.value, r = (v << c) & width_mask[w];
    bool cf = (((uint64_t)v << c) >> (8 * w)) & 1;
    operand_store(d, &d.id_dest, r);
    rtl_set_CF(cf);
    rtl_set_OF(msb(r, w) ^ cf);
    return rtl_i386::update_ZFSFPF(r, w);
  }
  uint32_t r = d.id_dest.value << c;
  operand_store(d, &d.id_dest, r);
  rtl_update_ZFSF(r, d.id_dest.width);
}

template <Model M> void shr(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  uint32_t c = shift_count(d);
  uint32_t r = d.id_dest.value >> c;
  if constexpr (M == Model::i386) {
    if (c == 0) return;
    int w = d.id_dest.width;
    operand_store(d, &d.id_dest, r);
    rtl_set_CF((d.id_dest.value >> (c - 1)) & 1);
    rtl_set_OF(msb(d.id_dest.value, w));
    return rtl_i386::update_ZFSFPF(r, w);
  }
  operand_store(d, &d.id_dest, r);
  rtl_update_ZFSF(r, d.id_dest.width);
}

template <Model M> void sar(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  uint32_t c = shift_count(d);
  int32_t v = (int32_t)rtl_sext(d.id_dest.value, d.id_dest.width);
  uint32_t r = (uint32_t)(v >> c);
  if constexpr (M == Model::i386) {
    if (c == 0) return;
    int w = d.id_dest.width;
    r &= width_mask[w];
    operand_store(d, &d.id_dest, r);
    rtl_set_CF((v >> (c - 1)) & 1);
    rtl_set_OF(false);
    return rtl_i386::update_ZFSFPF(r, w);
  }
  operand_store(d, &d.id_dest, r);
  rtl_update_ZFSF(r, d.id_dest.width);
}

// A count of the width or more rotates by the count modulo the width (the
// widths are powers of two).
static inline uint32_t rotate_left(uint32_t v, uint32_t c, int width) {
  uint32_t w = 8 * width;
  c &= w - 1;
  return ((v << c) | (v >> ((w - c) & 31))) & width_mask[width];
}

template <Model M> void rol(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  if constexpr (M == Model::i386) {
    uint32_t c = shift_count(d);
    if (c == 0) return;
    int w = d.id_dest.width;
    uint32_t r = rotate_left(d.id_dest.value, c, w);
    operand_store(d, &d.id_dest, r);
    rtl_set_CF(r & 1);
    rtl_set_OF(msb(r, w) ^ (r & 1));
    return;
  }
  uint32_t w = 8 * d.id_dest.width;
  uint32_t c = (d.id_src.value & 31) & (w - 1);
  uint32_t r = (d.id_dest.value << c) | (d.id_dest.value >> ((w - c) & 31));
  operand_store(d, &d.id_dest, r);
  rtl_update_ZFSF(r, d.id_dest.width);
}

void ror(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  uint32_t c = shift_count(d);
  if (c == 0) return;
  int w = d.id_dest.width;
  uint32_t r = rotate_left(d.id_dest.value, 8 * w - (c & (8 * w - 1)), w);
  operand_store(d, &d.id_dest, r);
  rtl_set_CF(msb(r, w));
  rtl_set_OF(msb(r, w) ^ msb(r << 1, w));
}

// Through CF: a rotate of width + 1 bits, the count taken modulo that.
void rcl(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  int w = d.id_dest.width;
  uint32_t bits = 8 * w + 1, c = shift_count(d) % bits;
  if (c == 0) return;
  uint64_t v = ((uint64_t)rtl_get_CF() << (8 * w)) | d.id_dest.value;
  uint64_t all = (1ull << bits) - 1;
  v = ((v << c) | (v >> (bits - c))) & all;
  uint32_t r = (uint32_t)v & width_mask[w];
  bool cf = (v >> (8 * w)) & 1;
  operand_store(d, &d.id_dest, r);
  rtl_set_CF(cf);
  rtl_set_OF(msb(r, w) ^ cf);
}

void rcr(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  int w = d.id_dest.width;
  uint32_t bits = 8 * w + 1, c = shift_count(d) % bits;
  if (c == 0) return;
  bool of = msb(d.id_dest.value, w) ^ rtl_get_CF();
  uint64_t v = ((uint64_t)rtl_get_CF() << (8 * w)) | d.id_dest.value;
  uint64_t all = (1ull << bits) - 1;
  v = ((v >> c) | (v << (bits - c))) & all;
  uint32_t r = (uint32_t)v & width_mask[w];
  operand_store(d, &d.id_dest, r);
  rtl_set_CF((v >> (8 * w)) & 1);
  rtl_set_OF(of);
}

// The double shifts: the count in id_src2. A 16-bit shift by more than 16
// is undefined: it shifts the 32 bits of destination and source on, as far
// as they reach. OF is defined for a count of 1 (the sign changed), AF is
// undefined and keeps its value.
template <bool LEFT> static void double_shift(DecodeInfo &d) {
  uint32_t c = d.id_src2.value & 31;
  if (c == 0) return;
  int w = d.id_dest.width;
  uint32_t v = d.id_dest.value, s = d.id_src.value, r;
  bool cf;
  if constexpr (LEFT) {
    if (w == 4) {
      r = (v << c) | (s >> (32 - c));
      cf = (v >> (32 - c)) & 1;
    } else {
      uint64_t both = ((uint64_t)v << 16 | s) << c;
      r = (uint32_t)(both >> 16) & 0xffff;
      cf = (both >> 32) & 1;
    }
  } else {
    if (w == 4) {
      r = (v >> c) | (s << (32 - c));
    } else {
      uint64_t both = (uint64_t)s << 32 | (uint64_t)s << 16 | v;
      r = (uint32_t)(both >> c) & 0xffff;
    }
    cf = (((uint64_t)s << 32 | v) >> (c - 1)) & 1;
  }
  operand_store(d, &d.id_dest, r);
  rtl_set_CF(cf);
  rtl_set_OF(msb(r, w) ^ msb(v, w));
  rtl_i386::update_ZFSFPF(r, w);
}

void shld(unsigned int *eip) { double_shift<true>(record(eip)); }
void shrd(unsigned int *eip) { double_shift<false>(record(eip)); }

// The bit tests: CF the bit. A register offset reaches past a memory
// operand (signed, in units of the width); an immediate offset, and any
// offset into a register, is taken modulo the width. OF, SF, AF and PF are
// undefined and keep their values.
enum class BitOp { test, set, reset, complement };

template <BitOp OP> static inline void bit_instruction(DecodeInfo &d) {
  int w = d.id_dest.width, bits = 8 * w;
  Operand &dest = d.id_dest;
  uint32_t offset = d.id_src.value;
  if (dest.kind == OPERAND_MEM && d.id_src.kind == OPERAND_REG) {
    int32_t signed_offset = (int32_t)rtl_sext(offset, d.id_src.width);
    dest.mem_addr += (uint32_t)((signed_offset >> (w == 4 ? 5 : 4)) * w);
  }
  if (dest.kind == OPERAND_MEM) dest.value = bus_read(d, dest.mem_addr, w);
  else dest.value = reg_read(dest.reg_index, w);
  uint32_t mask = 1u << (offset & (bits - 1));
  rtl_set_CF((dest.value & mask) != 0);
  if constexpr (OP == BitOp::set) operand_store(d, &dest, dest.value | mask);
  if constexpr (OP == BitOp::reset) operand_store(d, &dest, dest.value & ~mask);
  if constexpr (OP == BitOp::complement) operand_store(d, &dest, dest.value ^ mask);
}

void bt(unsigned int *eip) { bit_instruction<BitOp::test>(record(eip)); }
void bts(unsigned int *eip) { bit_instruction<BitOp::set>(record(eip)); }
void btr(unsigned int *eip) { bit_instruction<BitOp::reset>(record(eip)); }
void btc(unsigned int *eip) { bit_instruction<BitOp::complement>(record(eip)); }

// A zero source sets ZF and leaves the destination as it was; the other
// flags are undefined and keep their values.
void bsf(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  uint32_t s = d.id_src.value & width_mask[d.id_src.width];
  rtl_set_ZF(s == 0);
  if (s != 0) operand_store(d, &d.id_dest, (uint32_t)__builtin_ctz(s));
}

void bsr(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  uint32_t s = d.id_src.value & width_mask[d.id_src.width];
  rtl_set_ZF(s == 0);
  if (s != 0) operand_store(d, &d.id_dest, 31u - (uint32_t)__builtin_clz(s));
}

void setcc(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  uint32_t r;
  if ((d.opcode & 0xe) == 10) publish(d); // the parity codes stop there
  rtl_setcc_inline(&r, d.opcode & 0xf);
  operand_store(d, &d.id_dest, r);
}

void setcc_parity(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  operand_store(d, &d.id_dest, rtl_parity_condition(d.opcode));
}

} // namespace EHelperImpl
