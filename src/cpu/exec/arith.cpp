// Addition, subtraction, multiplication and division.
//
// add, sub and cmp sign-extend both operands and evaluate the flags on the
// 32-bit result, so at widths 1 and 2 OF stays 0 and SF is the sign of the
// exact result; adc and sbb work on the zero-extended values. Both are
// q86's rules; the i386 model computes every flag at the operand width
// (rtl_i386). Where the i386 leaves a flag undefined (SF, ZF, AF and PF of
// mul and imul, every flag of div and idiv) it keeps its value.
#include "cpu/exec.h"
#include "cpu/operand.h"
#include "monitor/monitor.h"

#include <cstdio>
#include <type_traits>

namespace EHelperImpl {

// The i386 model's add, sub and cmp: the source widened to the destination.
static inline uint32_t i386_add(DecodeInfo &d, bool carry) {
  sign_extend_source(d.id_dest, d.id_src);
  return rtl_i386::add(d.id_dest.value, d.id_src.value, carry, d.id_dest.width);
}

static inline uint32_t i386_sub(DecodeInfo &d, bool borrow) {
  sign_extend_source(d.id_dest, d.id_src);
  return rtl_i386::sub(d.id_dest.value, d.id_src.value, borrow, d.id_dest.width);
}

template <Model M> void add(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  if constexpr (M == Model::i386) return operand_store(d, &d.id_dest, i386_add(d, false));
  uint32_t a = rtl_sext(d.id_dest.value, d.id_dest.width);
  uint32_t b = rtl_sext(d.id_src.value, d.id_src.width);
  operand_store(d, &d.id_dest, rtl_add_with_flags(a, b));
}

// dest - src with its flags.
template <Model M> static inline uint32_t compare(DecodeInfo &d) {
  if constexpr (M == Model::i386) return i386_sub(d, false);
  uint32_t a = rtl_sext(d.id_dest.value, d.id_dest.width);
  uint32_t b = rtl_sext(d.id_src.value, d.id_src.width);
  return rtl_sub_with_flags(a, b);
}

template <Model M> void cmp(unsigned int *eip) { compare<M>(record(eip)); }

template <Model M> void sub(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  operand_store(d, &d.id_dest, compare<M>(d));
}

template <Model M> void adc(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  if constexpr (M == Model::i386) return operand_store(d, &d.id_dest, i386_add(d, rtl_get_CF()));
  sign_extend_source(d.id_dest, d.id_src);
  operand_store(d, &d.id_dest, rtl_adc_with_flags(d.id_dest.value, d.id_src.value, d.id_dest.width));
}

template <Model M> void sbb(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  if constexpr (M == Model::i386) return operand_store(d, &d.id_dest, i386_sub(d, rtl_get_CF()));
  sign_extend_source(d.id_dest, d.id_src);
  operand_store(d, &d.id_dest, rtl_sbb_with_flags(d.id_dest.value, d.id_src.value, d.id_dest.width));
}

template <Model M> void inc(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  if constexpr (M == Model::i386)
    return operand_store(d, &d.id_dest, rtl_i386::inc(d.id_dest.value, d.id_dest.width));
  operand_store(d, &d.id_dest, rtl_inc_with_flags(d.id_dest.value, d.id_dest.width));
}

template <Model M> void dec(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  if constexpr (M == Model::i386)
    return operand_store(d, &d.id_dest, rtl_i386::dec(d.id_dest.value, d.id_dest.width));
  operand_store(d, &d.id_dest, rtl_dec_with_flags(d.id_dest.value, d.id_dest.width));
}

template <Model M> void neg(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  if constexpr (M == Model::i386)
    return operand_store(d, &d.id_dest, rtl_i386::neg(d.id_dest.value, d.id_dest.width));
  operand_store(d, &d.id_dest, rtl_neg_with_flags(d.id_dest.value, d.id_dest.width));
}

// The i386 model's CF and OF of a multiplication: the product does not fit
// in its lower half.
template <Model M> static inline void multiply_flags(bool overflow) {
  if constexpr (M == Model::i386) {
    rtl_set_CF(overflow);
    rtl_set_OF(overflow);
  }
}

template <Model M> void mul(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  uint32_t s = d.id_dest.value;
  switch (d.id_dest.width) {
  case 1:
    reg_w(R_AX) = (uint16_t)(reg_b(R_AL) * s);
    multiply_flags<M>(reg_b(R_AH) != 0);
    break;
  case 2: {
    uint32_t p = reg_w(R_AX) * s;
    reg_w(R_AX) = (uint16_t)p;
    reg_w(R_DX) = (uint16_t)(p >> 16);
    multiply_flags<M>(p > 0xffff);
    break;
  }
  case 4: {
    uint64_t p = (uint64_t)cpu.eax * s;
    cpu.eax = (uint32_t)p;
    cpu.edx = (uint32_t)(p >> 32);
    multiply_flags<M>(cpu.edx != 0);
    break;
  }
  default: quix_assert(0);
  }
}

template <Model M> void imul1(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  int64_t s = (int32_t)rtl_sext(d.id_dest.value, d.id_dest.width);
  switch (d.id_dest.width) {
  case 1:
    reg_w(R_AX) = (uint16_t)((int32_t)rtl_sext(reg_b(R_AL), 1) * s);
    multiply_flags<M>((int16_t)reg_w(R_AX) != (int8_t)reg_b(R_AL));
    break;
  case 2: {
    uint32_t p = (uint32_t)((int32_t)rtl_sext(reg_w(R_AX), 2) * s);
    reg_w(R_AX) = (uint16_t)p;
    reg_w(R_DX) = (uint16_t)(p >> 16);
    multiply_flags<M>((int32_t)p != (int16_t)p);
    break;
  }
  case 4: {
    uint64_t p = (uint64_t)((int64_t)(int32_t)cpu.eax * s);
    cpu.eax = (uint32_t)p;
    cpu.edx = (uint32_t)(p >> 32);
    multiply_flags<M>((int64_t)p != (int32_t)p);
    break;
  }
  default: quix_assert(0);
  }
}

// a * b at width, for imul2 and imul3. The low 32 bits of a product are the
// same signed or unsigned, so q86 multiplies unsigned (no signed overflow);
// the i386 model also needs the whole product for CF and OF.
template <Model M> static inline uint32_t truncating_product(uint32_t a, uint32_t b, int width) {
  if constexpr (M == Model::i386) {
    int64_t p = (int64_t)(int32_t)a * (int32_t)b;
    multiply_flags<M>(p != (int32_t)rtl_sext((uint32_t)p, width));
  }
  return a * b;
}

template <Model M> void imul2(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  uint32_t a = rtl_sext(d.id_dest.value, d.id_dest.width), b = rtl_sext(d.id_src.value, d.id_src.width);
  operand_store(d, &d.id_dest, truncating_product<M>(a, b, d.id_dest.width));
}

template <Model M> void imul3(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  uint32_t a = rtl_sext(d.id_src2.value, d.id_src2.width), b = rtl_sext(d.id_src.value, d.id_src.width);
  operand_store(d, &d.id_dest, truncating_product<M>(a, b, d.id_dest.width));
}

// The machine delivers no exceptions: a division it cannot carry out ends
// the run, leaving every register (eip included) as it was.
static void divide_error(DecodeInfo &d) {
  publish(d);
  std::printf("quix: divide error at eip = 0x%08x\n", cpu.eip);
  abort_on_guest_fault(QUIX_FAULT_DIVIDE, cpu.eip);
  decoding_set_jmp(d, true);
}

// The dividend is AX, DX:AX or EDX:EAX, the quotient goes to its low half and
// the remainder to its high half. Width 1 divides in 32 bits, width 2 in 32
// bits and width 4 in 64 bits; a quotient too large for its destination is
// truncated. Signed, the most negative dividend of the last two over -1 has
// no quotient there.
template <bool SIGNED> static void divide(DecodeInfo &d) {
  using n32 = std::conditional_t<SIGNED, int32_t, uint32_t>;
  using n64 = std::conditional_t<SIGNED, int64_t, uint64_t>;
  n32 s = SIGNED ? (n32)rtl_sext(d.id_dest.value, d.id_dest.width) : (n32)d.id_dest.value;
  if (s == 0) return divide_error(d);
  switch (d.id_dest.width) {
  case 1: {
    n32 n = SIGNED ? (n32)rtl_sext(reg_w(R_AX), 2) : (n32)reg_w(R_AX);
    reg_b(R_AL) = (uint8_t)(n / s);
    reg_b(R_AH) = (uint8_t)(n % s);
    break;
  }
  case 2: {
    n32 n = (n32)(((uint32_t)reg_w(R_DX) << 16) | reg_w(R_AX));
    if constexpr (SIGNED)
      if (n == INT32_MIN && s == -1) return divide_error(d);
    reg_w(R_AX) = (uint16_t)(n / s);
    reg_w(R_DX) = (uint16_t)(n % s);
    break;
  }
  case 4: {
    n64 n = (n64)(((uint64_t)cpu.edx << 32) | cpu.eax);
    if constexpr (SIGNED)
      if (n == INT64_MIN && s == -1) return divide_error(d);
    cpu.eax = (uint32_t)(n / s);
    cpu.edx = (uint32_t)(n % s);
    break;
  }
  default: quix_assert(0);
  }
}

void div(unsigned int *eip) { divide<false>(record(eip)); }
void idiv(unsigned int *eip) { divide<true>(record(eip)); }

// The i386 model's exchanges and compares of memory with a register (lock
// needs nothing more on one processor).
void xadd(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  uint32_t old = d.id_dest.value;
  uint32_t sum = rtl_i386::add(old, d.id_src.value, false, d.id_dest.width);
  operand_store(d, &d.id_src, old);
  operand_store(d, &d.id_dest, sum);
}

// The accumulator against the destination, as cmp sets the flags.
void cmpxchg(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  int w = d.id_dest.width;
  uint32_t acc = reg_read(R_EAX, w);
  rtl_i386::sub(acc, d.id_dest.value, false, w);
  if (acc == d.id_dest.value) operand_store(d, &d.id_dest, d.id_src.value);
  else reg_write(R_EAX, d.id_dest.value, w);
}

void cmpxchg8b(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  if (d.id_dest.kind != OPERAND_MEM) return inv(eip);
  uint32_t addr = d.id_dest.mem_addr;
  uint32_t lo = bus_read(d, addr, 4), hi = bus_read(d, addr + 4, 4);
  bool equal = lo == cpu.eax && hi == cpu.edx;
  rtl_set_ZF(equal);
  if (equal) {
    bus_write(d, addr, cpu.ebx, 4);
    bus_write(d, addr + 4, cpu.ecx, 4);
  } else {
    cpu.eax = lo;
    cpu.edx = hi;
  }
}

// The decimal adjusts. OF of daa and das, OF, SF, ZF and PF of aaa and aas,
// and OF, AF and CF of aam and aad are undefined and keep their values.
void daa(unsigned int *) {
  // A carry out of the low adjust needs al > 0xf9, which adjusts high too.
  uint32_t al = reg_b(R_AL);
  bool adjust_low = (al & 0xf) > 9 || rtl_get_AF();
  bool adjust_high = al > 0x99 || rtl_get_CF();
  uint32_t r = al + (adjust_low ? 6 : 0) + (adjust_high ? 0x60 : 0);
  rtl_set_AF(adjust_low);
  rtl_set_CF(adjust_high);
  reg_b(R_AL) = (uint8_t)r;
  rtl_i386::update_ZFSFPF(r, 1);
}

void das(unsigned int *) {
  uint32_t al = reg_b(R_AL);
  bool cf = rtl_get_CF(), new_cf = false;
  uint32_t r = al;
  bool adjust_low = (al & 0xf) > 9 || rtl_get_AF();
  if (adjust_low) {
    new_cf = cf || al < 6;
    r = al - 6;
  }
  rtl_set_AF(adjust_low);
  if (al > 0x99 || cf) {
    r -= 0x60;
    new_cf = true;
  }
  rtl_set_CF(new_cf);
  reg_b(R_AL) = (uint8_t)r;
  rtl_i386::update_ZFSFPF(r, 1);
}

void aaa(unsigned int *) {
  bool adjust = (reg_b(R_AL) & 0xf) > 9 || rtl_get_AF();
  if (adjust) reg_w(R_AX) += 0x106;
  reg_b(R_AL) &= 0xf;
  rtl_set_AF(adjust);
  rtl_set_CF(adjust);
}

void aas(unsigned int *) {
  bool adjust = (reg_b(R_AL) & 0xf) > 9 || rtl_get_AF();
  if (adjust) {
    reg_w(R_AX) -= 6;
    reg_b(R_AH) -= 1;
  }
  reg_b(R_AL) &= 0xf;
  rtl_set_AF(adjust);
  rtl_set_CF(adjust);
}

// A base of 0 is a division by zero.
void aam(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  uint32_t base = d.id_dest.value & 0xff, al = reg_b(R_AL);
  if (base == 0) return divide_error(d);
  reg_b(R_AH) = (uint8_t)(al / base);
  reg_b(R_AL) = (uint8_t)(al % base);
  rtl_i386::update_ZFSFPF(reg_b(R_AL), 1);
}

void aad(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  uint32_t r = (reg_b(R_AL) + reg_b(R_AH) * (d.id_dest.value & 0xff)) & 0xff;
  reg_w(R_AX) = (uint16_t)r;
  rtl_i386::update_ZFSFPF(r, 1);
}

// The i386 model's: a quotient too wide for its register is the divide
// error, as is a divisor of 0 (q86 keeps its low bits).
void div_exact(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  uint32_t s = d.id_dest.value;
  int w = d.id_dest.width;
  uint64_t n = w == 1 ? reg_w(R_AX) : w == 2 ? ((uint32_t)reg_w(R_DX) << 16) | reg_w(R_AX)
                                              : ((uint64_t)cpu.edx << 32) | cpu.eax;
  if (s != 0 && n / s > width_mask[w]) return divide_error(d);
  div(eip);
}

void idiv_exact(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  int w = d.id_dest.width;
  int64_t s = (int32_t)rtl_sext(d.id_dest.value, w);
  int64_t n = w == 1 ? (int32_t)rtl_sext(reg_w(R_AX), 2)
            : w == 2 ? (int32_t)(((uint32_t)reg_w(R_DX) << 16) | reg_w(R_AX))
                     : (int64_t)(((uint64_t)cpu.edx << 32) | cpu.eax);
  int64_t limit = (int64_t)1 << (8 * w - 1);
  // INT64_MIN / -1 is the one quotient that overflows in 64 bits.
  if (s == -1 && n == INT64_MIN) return divide_error(d);
  if (s != 0 && (n / s >= limit || n / s < -limit)) return divide_error(d);
  idiv(eip);
}

} // namespace EHelperImpl
