// Register-transfer primitives: scratch registers, register transfers, sign
// extension, flag rules and condition codes.
#ifndef QUIX_CPU_RTL_H
#define QUIX_CPU_RTL_H

#include "cpu/reg.h"

// Scratch registers of the execute helpers; nothing in them survives an
// instruction. load_addr leaves the address in t0, the scaled index in t1
// and the scale in at.
extern uint32_t t0, t1, t2, t3, at;

// Indexed by a width in bytes, 0..4.
inline constexpr uint32_t width_mask[5] = {0, 0xff, 0xffff, 0xffffff, 0xffffffff};
inline constexpr uint32_t sign_bit_mask[5] = {0, 0x80, 0x8000, 0x800000, 0x80000000};

static inline void rtl_lr(unsigned int *dest, int r, int width) {
  switch (width) {
  case 4: *dest = reg_l(r); return;
  case 1: *dest = reg_b(r); return;
  case 2: *dest = reg_w(r); return;
  default: quix_assert(0);
  }
}

static inline void rtl_sr(int r, const unsigned int *src, int width) {
  switch (width) {
  case 4: reg_l(r) = *src; return;
  case 1: reg_b(r) = (uint8_t)*src; return;
  case 2: reg_w(r) = (uint16_t)*src; return;
  default: quix_assert(0);
  }
}

// Flipping the sign bit and subtracting it sign-extends without a shift, so
// every width (even 0) is defined.
static inline uint32_t rtl_sext(uint32_t v, int width) {
  return ((v & width_mask[width]) ^ sign_bit_mask[width]) - sign_bit_mask[width];
}

static inline bool rtl_get_CF() { return cpu_eflags::get<EFLAGS_CF>(); }
static inline void rtl_set_CF(bool v) { cpu_eflags::get<EFLAGS_CF>() = v; }
static inline void rtl_set_ZF(bool v) { cpu_eflags::get<EFLAGS_ZF>() = v; }
static inline void rtl_set_SF(bool v) { cpu_eflags::get<EFLAGS_SF>() = v; }
static inline void rtl_set_OF(bool v) { cpu_eflags::get<EFLAGS_OF>() = v; }

// Bits of r above the width are ignored.
static inline void rtl_update_ZFSF(uint32_t r, int width) {
  rtl_set_ZF((r & width_mask[width]) == 0);
  rtl_set_SF((r & sign_bit_mask[width]) != 0);
}

// a and b already sign-extended to 32 bits; r = a + b.
static inline void rtl_update_add_flags(uint32_t a, uint32_t b, uint32_t r) {
  rtl_set_CF(r < a);
  rtl_set_OF(((~(a ^ b) & (a ^ r)) >> 31) != 0);
  rtl_update_ZFSF(r, 4);
}

// a and b already sign-extended to 32 bits; r = a - b.
static inline void rtl_update_sub_flags(uint32_t a, uint32_t b, uint32_t r) {
  rtl_set_CF(r > a);
  rtl_set_OF((((a ^ b) & (a ^ r)) >> 31) != 0);
  rtl_update_ZFSF(r, 4);
}

// Condition codes 0..15 in the x86 encoding; d becomes 0 or 1.
void rtl_setcc(unsigned int *dest, unsigned char cc);

enum {
  RELOP_FALSE = 0, RELOP_TRUE = 1, RELOP_EQ = 2, RELOP_NE = 3,
  RELOP_LT = 4, RELOP_GE = 5, RELOP_LE = 6, RELOP_GT = 7,
  RELOP_LTU = 8, RELOP_GEU = 9, RELOP_LEU = 10, RELOP_GTU = 11,
};
bool interpret_relop(unsigned int relop, unsigned int a, unsigned int b);

#endif
