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
  if (likely(width == 4)) return v;
  // At a known width, a plain conversion: a byte load then becomes one
  // sign-extending load.
  if (__builtin_constant_p(width) && width == 1) return (uint32_t)(int32_t)(int8_t)v;
  if (__builtin_constant_p(width) && width == 2) return (uint32_t)(int32_t)(int16_t)v;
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

// a + b and a - b with the flags above. On an x86 host the flags come from
// the host's own 32-bit instruction: the same four values in one step.
#if defined(__x86_64__) || defined(__i386__)
#define QUIX_ARITH_WITH_FLAGS(name, insn)                                      \
  static inline uint32_t name(uint32_t a, uint32_t b) {                        \
    bool cf, of, zf, sf;                                                       \
    asm(insn " %[b], %[a]"                                                     \
        : [a] "+r"(a), "=@ccc"(cf), "=@cco"(of), "=@ccz"(zf), "=@ccs"(sf)      \
        : [b] "g"(b));                                                         \
    rtl_set_CF(cf);                                                            \
    rtl_set_OF(of);                                                            \
    rtl_set_ZF(zf);                                                            \
    rtl_set_SF(sf);                                                            \
    return a;                                                                  \
  }
QUIX_ARITH_WITH_FLAGS(rtl_add_with_flags, "addl")
QUIX_ARITH_WITH_FLAGS(rtl_sub_with_flags, "subl")
#undef QUIX_ARITH_WITH_FLAGS
#else
static inline uint32_t rtl_add_with_flags(uint32_t a, uint32_t b) {
  uint32_t r = a + b;
  rtl_update_add_flags(a, b, r);
  return r;
}
static inline uint32_t rtl_sub_with_flags(uint32_t a, uint32_t b) {
  uint32_t r = a - b;
  rtl_update_sub_flags(a, b, r);
  return r;
}
#endif

// Condition codes 0..15 in the x86 encoding; d becomes 0 or 1.
void rtl_setcc(unsigned int *dest, unsigned char cc);

// rtl_setcc inlined into jcc and setcc, one case per code (an odd code sets
// at to 1, the value rtl_setcc inverts with); the parity codes go to
// rtl_setcc, which reports them.
static inline void rtl_setcc_inline(unsigned int *dest, unsigned cc) {
  uint32_t cf = cpu_eflags::get<EFLAGS_CF>(), zf = cpu_eflags::get<EFLAGS_ZF>();
  uint32_t sf = cpu_eflags::get<EFLAGS_SF>(), of = cpu_eflags::get<EFLAGS_OF>();
  uint32_t r;
  switch (cc & 0xf) {
  case 0: r = of; break;
  case 1: at = 1; r = of ^ 1; break;
  case 2: r = cf; break;
  case 3: at = 1; r = cf ^ 1; break;
  case 4: r = zf; break;
  case 5: at = 1; r = zf ^ 1; break;
  case 6: r = cf | zf; break;
  case 7: at = 1; r = (cf | zf) ^ 1; break;
  case 8: r = sf; break;
  case 9: at = 1; r = sf ^ 1; break;
  case 12: r = sf ^ of; break;
  case 13: at = 1; r = sf ^ of ^ 1; break;
  case 14: r = zf | (sf ^ of); break;
  case 15: at = 1; r = (zf | (sf ^ of)) ^ 1; break;
  default: return rtl_setcc(dest, cc);
  }
  *dest = r;
}

enum {
  RELOP_FALSE = 0, RELOP_TRUE = 1, RELOP_EQ = 2, RELOP_NE = 3,
  RELOP_LT = 4, RELOP_GE = 5, RELOP_LE = 6, RELOP_GT = 7,
  RELOP_LTU = 8, RELOP_GEU = 9, RELOP_LEU = 10, RELOP_GTU = 11,
};
bool interpret_relop(unsigned int relop, unsigned int a, unsigned int b);

// interpret_relop for a code known where it is used; codes above 11 go to
// interpret_relop, which reports them.
static inline bool interpret_relop_inline(unsigned int relop, unsigned int a, unsigned int b) {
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
  default: return interpret_relop(relop, a, b);
  }
}

#endif
