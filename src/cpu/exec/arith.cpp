// Addition, subtraction, multiplication and division.
//
// add, sub and cmp sign-extend both operands and evaluate the flags on the
// 32-bit result, so at widths 1 and 2 OF stays 0 and SF is the sign of the
// exact result; adc and sbb work on the zero-extended values. Both are the
// machine's rules, not those of a real i386.
#include "cpu/exec.h"
#include "cpu/operand.h"
#include "monitor/monitor.h"

#include <cstdio>

namespace EHelperImpl {

void add(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  uint32_t a = rtl_sext(d.id_dest.value, d.id_dest.width);
  uint32_t b = rtl_sext(d.id_src.value, d.id_src.width);
  operand_store(d, &d.id_dest, rtl_add_with_flags(a, b));
}

// dest - src with its flags.
static inline uint32_t compare(const DecodeInfo &d) {
  uint32_t a = rtl_sext(d.id_dest.value, d.id_dest.width);
  uint32_t b = rtl_sext(d.id_src.value, d.id_src.width);
  return rtl_sub_with_flags(a, b);
}

void cmp(unsigned int *eip) { compare(record(eip)); }

void sub(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  operand_store(d, &d.id_dest, compare(d));
}

void adc(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  sign_extend_source(d.id_dest, d.id_src);
  operand_store(d, &d.id_dest, rtl_adc_with_flags(d.id_dest.value, d.id_src.value, d.id_dest.width));
}

void sbb(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  sign_extend_source(d.id_dest, d.id_src);
  operand_store(d, &d.id_dest, rtl_sbb_with_flags(d.id_dest.value, d.id_src.value, d.id_dest.width));
}

void inc(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  operand_store(d, &d.id_dest, rtl_inc_with_flags(d.id_dest.value, d.id_dest.width));
}

void dec(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  operand_store(d, &d.id_dest, rtl_dec_with_flags(d.id_dest.value, d.id_dest.width));
}

void neg(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  operand_store(d, &d.id_dest, rtl_neg_with_flags(d.id_dest.value, d.id_dest.width));
}

void mul(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  uint32_t s = d.id_dest.value;
  switch (d.id_dest.width) {
  case 1: reg_w(R_AX) = (uint16_t)(reg_b(R_AL) * s); break;
  case 2: {
    uint32_t p = reg_w(R_AX) * s;
    reg_w(R_AX) = (uint16_t)p;
    reg_w(R_DX) = (uint16_t)(p >> 16);
    break;
  }
  case 4: {
    uint64_t p = (uint64_t)cpu.eax * s;
    cpu.eax = (uint32_t)p;
    cpu.edx = (uint32_t)(p >> 32);
    break;
  }
  default: quix_assert(0);
  }
}

void imul1(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  int64_t s = (int32_t)rtl_sext(d.id_dest.value, d.id_dest.width);
  switch (d.id_dest.width) {
  case 1: reg_w(R_AX) = (uint16_t)((int32_t)rtl_sext(reg_b(R_AL), 1) * s); break;
  case 2: {
    uint32_t p = (uint32_t)((int32_t)rtl_sext(reg_w(R_AX), 2) * s);
    reg_w(R_AX) = (uint16_t)p;
    reg_w(R_DX) = (uint16_t)(p >> 16);
    break;
  }
  case 4: {
    uint64_t p = (uint64_t)((int64_t)(int32_t)cpu.eax * s);
    cpu.eax = (uint32_t)p;
    cpu.edx = (uint32_t)(p >> 32);
    break;
  }
  default: quix_assert(0);
  }
}

// The low 32 bits of a product are the same signed or unsigned, so the
// multiplication is done unsigned (no signed overflow).
void imul2(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  uint32_t a = rtl_sext(d.id_dest.value, d.id_dest.width), b = rtl_sext(d.id_src.value, d.id_src.width);
  operand_store(d, &d.id_dest, a * b);
}

void imul3(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  uint32_t a = rtl_sext(d.id_src2.value, d.id_src2.width), b = rtl_sext(d.id_src.value, d.id_src.width);
  operand_store(d, &d.id_dest, a * b);
}

// The machine delivers no exceptions: a division it cannot carry out ends
// the run, leaving every register (eip included) as it was.
static void divide_error(DecodeInfo &d) {
  publish(d);
  std::printf("quix: divide error at eip = 0x%08x\n", cpu.eip);
  abort_on_guest_fault(QUIX_FAULT_DIVIDE, cpu.eip);
  decoding_set_jmp(d, true);
}

// A quotient too large for its destination is truncated.
void div(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  uint32_t s = d.id_dest.value;
  if (s == 0) return divide_error(d);
  switch (d.id_dest.width) {
  case 1: {
    uint32_t n = reg_w(R_AX);
    reg_b(R_AL) = (uint8_t)(n / s);
    reg_b(R_AH) = (uint8_t)(n % s);
    break;
  }
  case 2: {
    uint32_t n = ((uint32_t)reg_w(R_DX) << 16) | reg_w(R_AX);
    reg_w(R_AX) = (uint16_t)(n / s);
    reg_w(R_DX) = (uint16_t)(n % s);
    break;
  }
  case 4: {
    uint64_t n = ((uint64_t)cpu.edx << 32) | cpu.eax;
    cpu.eax = (uint32_t)(n / s);
    cpu.edx = (uint32_t)(n % s);
    break;
  }
  default: quix_assert(0);
  }
}

// Width 1 divides in 32 bits, width 2 in 32 bits and width 4 in 64 bits;
// the most negative dividend of the last two over -1 has no quotient there.
void idiv(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  int32_t s = (int32_t)rtl_sext(d.id_dest.value, d.id_dest.width);
  if (s == 0) return divide_error(d);
  switch (d.id_dest.width) {
  case 1: {
    int32_t n = (int32_t)rtl_sext(reg_w(R_AX), 2);
    reg_b(R_AL) = (uint8_t)(n / s);
    reg_b(R_AH) = (uint8_t)(n % s);
    break;
  }
  case 2: {
    int32_t n = (int32_t)(((uint32_t)reg_w(R_DX) << 16) | reg_w(R_AX));
    if (n == INT32_MIN && s == -1) return divide_error(d);
    reg_w(R_AX) = (uint16_t)(n / s);
    reg_w(R_DX) = (uint16_t)(n % s);
    break;
  }
  case 4: {
    int64_t n = (int64_t)(((uint64_t)cpu.edx << 32) | cpu.eax);
    if (n == INT64_MIN && s == -1) return divide_error(d);
    cpu.eax = (uint32_t)(n / s);
    cpu.edx = (uint32_t)(n % s);
    break;
  }
  default: quix_assert(0);
  }
}

} // namespace EHelperImpl
