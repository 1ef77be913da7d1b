// Register-transfer primitives: register transfers, sign extension, flag
// rules and condition codes.
#ifndef QUIX_CPU_RTL_H
#define QUIX_CPU_RTL_H

#include "cpu/reg.h"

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
static inline bool rtl_get_PF() { return !__builtin_parity(cpu_eflags::low_byte<EFLAGS_PF>()); }
static inline bool rtl_get_AF() { return (cpu_eflags::low_byte<EFLAGS_AF>() & EFLAGS_AF_BIT) != 0; }
// A byte of even parity for PF set, of odd for PF clear.
static inline void rtl_set_PF(bool v) { cpu_eflags::low_byte<EFLAGS_PF>() = !v; }
static inline void rtl_set_AF(bool v) { cpu_eflags::low_byte<EFLAGS_AF>() = v ? EFLAGS_AF_BIT : 0; }
// PF of a result: its low byte, kept for rtl_get_PF.
static inline void rtl_set_PF_of(uint32_t r) { cpu_eflags::low_byte<EFLAGS_PF>() = (uint8_t)r; }
// AF from a byte laid out as the low byte of EFLAGS, its other bits ignored.
static inline void rtl_set_AF_from_low_byte(uint32_t b) { cpu_eflags::low_byte<EFLAGS_AF>() = (uint8_t)b; }

// The flag rules. Every helper takes its flags from the primitives below,
// and each primitive has two forms that give the same values: the rule in C
// (rtl_portable, for any host) and, on an x86 host, the host's own
// instruction with its flag outputs (rtl_host) wherever that instruction
// computes the rule: ZF and SF at every width, the other rules at width 4.
// At widths 1 and 2 the machine's adc, sbb, inc, dec and neg rules differ
// from the host's byte and word instructions, so those stay in C.
// tests/cpu/flags_test.cpp runs both forms on the same operands.
namespace rtl_portable {

// Bits of r above the width are ignored.
static inline void update_ZFSF(uint32_t r, int width) {
  rtl_set_ZF((r & width_mask[width]) == 0);
  rtl_set_SF((r & sign_bit_mask[width]) != 0);
}

// a + b with the 32-bit rule; a and b already sign-extended to 32 bits.
static inline uint32_t add_with_flags(uint32_t a, uint32_t b) {
  uint32_t r = a + b;
  rtl_set_CF(r < a);
  rtl_set_OF(((~(a ^ b) & (a ^ r)) >> 31) != 0);
  update_ZFSF(r, 4);
  return r;
}

// a - b with the 32-bit rule; a and b already sign-extended to 32 bits.
static inline uint32_t sub_with_flags(uint32_t a, uint32_t b) {
  uint32_t r = a - b;
  rtl_set_CF(r > a);
  rtl_set_OF((((a ^ b) & (a ^ r)) >> 31) != 0);
  update_ZFSF(r, 4);
  return r;
}

// d + s + CF on the zero-extended values: the carry is that of either step,
// each against its own first operand, and OF is read at the width.
static inline uint32_t adc_with_flags(uint32_t d, uint32_t s, int width) {
  uint32_t sum = d + s, r = sum + rtl_get_CF();
  rtl_set_CF(sum < d || r < sum);
  rtl_set_OF((((d ^ r) & ~(d ^ s)) >> (8 * width - 1)) == 1);
  update_ZFSF(r, width);
  return r;
}

static inline uint32_t sbb_with_flags(uint32_t d, uint32_t s, int width) {
  uint32_t difference = d - s, r = difference - rtl_get_CF();
  rtl_set_CF(d < difference || difference < r);
  rtl_set_OF((((d ^ r) & (d ^ s)) >> (8 * width - 1)) == 1);
  update_ZFSF(r, width);
  return r;
}

// v is zero-extended, so OF is never set at widths 1 and 2; CF stays.
static inline uint32_t inc_with_flags(uint32_t v, int width) {
  rtl_set_OF(v == 0x7fffffff);
  update_ZFSF(v + 1, width);
  return v + 1;
}

static inline uint32_t dec_with_flags(uint32_t v, int width) {
  rtl_set_OF(v == 0x80000000);
  update_ZFSF(v - 1, width);
  return v - 1;
}

static inline uint32_t neg_with_flags(uint32_t v, int width) {
  rtl_set_CF(v != 0);
  rtl_set_OF(v == 0x80000000);
  update_ZFSF(0 - v, width);
  return 0 - v;
}

} // namespace rtl_portable

#if defined(__x86_64__) || defined(__i386__)
namespace rtl_host {

static inline void set_CFOFZFSF(bool cf, bool of, bool zf, bool sf) {
  rtl_set_CF(cf);
  rtl_set_OF(of);
  rtl_set_ZF(zf);
  rtl_set_SF(sf);
}

static inline void update_ZFSF(uint32_t r, int width) {
  bool zf, sf;
  switch (width) {
  case 1: asm("testb %b[r], %b[r]" : "=@ccz"(zf), "=@ccs"(sf) : [r] "q"(r)); break;
  case 2: asm("testw %w[r], %w[r]" : "=@ccz"(zf), "=@ccs"(sf) : [r] "r"(r)); break;
  case 4: asm("testl %[r], %[r]" : "=@ccz"(zf), "=@ccs"(sf) : [r] "r"(r)); break;
  default: return rtl_portable::update_ZFSF(r, width);
  }
  rtl_set_ZF(zf);
  rtl_set_SF(sf);
}

#define QUIX_HOST_BINARY(name, insn)                                           \
  static inline uint32_t name(uint32_t a, uint32_t b) {                        \
    bool cf, of, zf, sf;                                                       \
    asm(insn " %[b], %[a]"                                                     \
        : [a] "+r"(a), "=@ccc"(cf), "=@cco"(of), "=@ccz"(zf), "=@ccs"(sf)      \
        : [b] "g"(b));                                                         \
    set_CFOFZFSF(cf, of, zf, sf);                                              \
    return a;                                                                  \
  }
QUIX_HOST_BINARY(add_with_flags, "addl")
QUIX_HOST_BINARY(sub_with_flags, "subl")
#undef QUIX_HOST_BINARY

// The carry goes in through bt, which copies bit 0 of its operand to CF.
#define QUIX_HOST_WITH_CARRY(name, insn)                                       \
  static inline uint32_t name(uint32_t d, uint32_t s, int width) {             \
    if (width != 4) return rtl_portable::name(d, s, width);                    \
    bool cf, of, zf, sf;                                                       \
    uint32_t carry = rtl_get_CF();                                             \
    asm("btl $0, %[c]\n\t" insn " %[s], %[d]"                                 \
        : [d] "+r"(d), "=@ccc"(cf), "=@cco"(of), "=@ccz"(zf), "=@ccs"(sf)      \
        : [s] "g"(s), [c] "r"(carry));                                         \
    set_CFOFZFSF(cf, of, zf, sf);                                              \
    return d;                                                                  \
  }
QUIX_HOST_WITH_CARRY(adc_with_flags, "adcl")
QUIX_HOST_WITH_CARRY(sbb_with_flags, "sbbl")
#undef QUIX_HOST_WITH_CARRY

// inc and dec leave CF alone, as the rule does.
#define QUIX_HOST_UNARY(name, insn, with_cf)                                   \
  static inline uint32_t name(uint32_t v, int width) {                         \
    if (width != 4) return rtl_portable::name(v, width);                       \
    bool cf, of, zf, sf;                                                       \
    asm(insn " %[v]" : [v] "+r"(v), "=@ccc"(cf), "=@cco"(of), "=@ccz"(zf), "=@ccs"(sf)); \
    if (with_cf) rtl_set_CF(cf);                                               \
    rtl_set_OF(of);                                                            \
    rtl_set_ZF(zf);                                                            \
    rtl_set_SF(sf);                                                            \
    return v;                                                                  \
  }
QUIX_HOST_UNARY(inc_with_flags, "incl", false)
QUIX_HOST_UNARY(dec_with_flags, "decl", false)
QUIX_HOST_UNARY(neg_with_flags, "negl", true)
#undef QUIX_HOST_UNARY

} // namespace rtl_host
namespace rtl_flags = rtl_host;
#else
namespace rtl_flags = rtl_portable;
#endif

static inline void rtl_update_ZFSF(uint32_t r, int width) { rtl_flags::update_ZFSF(r, width); }
// ZF and SF of r at the width; CF and OF cleared.
static inline void rtl_update_logic_flags(uint32_t r, int width) {
  rtl_update_ZFSF(r, width);
  rtl_set_CF(false);
  rtl_set_OF(false);
}
static inline uint32_t rtl_add_with_flags(uint32_t a, uint32_t b) { return rtl_flags::add_with_flags(a, b); }
static inline uint32_t rtl_sub_with_flags(uint32_t a, uint32_t b) { return rtl_flags::sub_with_flags(a, b); }
static inline uint32_t rtl_adc_with_flags(uint32_t d, uint32_t s, int width) { return rtl_flags::adc_with_flags(d, s, width); }
static inline uint32_t rtl_sbb_with_flags(uint32_t d, uint32_t s, int width) { return rtl_flags::sbb_with_flags(d, s, width); }
static inline uint32_t rtl_inc_with_flags(uint32_t v, int width) { return rtl_flags::inc_with_flags(v, width); }
static inline uint32_t rtl_dec_with_flags(uint32_t v, int width) { return rtl_flags::dec_with_flags(v, width); }
static inline uint32_t rtl_neg_with_flags(uint32_t v, int width) { return rtl_flags::neg_with_flags(v, width); }


// The i386 model's flag rules: every flag at the operand's width, PF the
// even parity of the low byte, AF the carry out of bit 3. Operands come in
// zero-extended (a narrower source already widened to the destination's
// width). CF, OF, ZF and SF are computed when written, in q86's booleans,
// which every reader of the flags reads as they are; AF is stored as the
// host computed it (lahf), PF as the result it is the parity of, taken
// only when read (rtl_get_PF): bench/RESULTS.md has the figures behind
// that choice. A flag the i386 leaves undefined keeps its value unless the
// helper says otherwise.
namespace rtl_i386_portable {

static inline void update_ZFSFPF(uint32_t r, int width) {
  rtl_portable::update_ZFSF(r, width);
  rtl_set_PF_of(r);
}

// Bit 4 of a ^ b ^ r, the carry into bit 4, is where the low byte keeps AF.
static inline void set_AF(uint32_t a, uint32_t b, uint32_t r) { rtl_set_AF_from_low_byte(a ^ b ^ r); }

// d + s + carry at the width.
static inline uint32_t add(uint32_t d, uint32_t s, bool carry, int width) {
  uint32_t m = width_mask[width];
  d &= m, s &= m;
  uint64_t full = (uint64_t)d + s + carry;
  uint32_t r = (uint32_t)full & m;
  rtl_set_CF(full > m);
  rtl_set_OF(((d ^ r) & (s ^ r) & sign_bit_mask[width]) != 0);
  set_AF(d, s, r);
  update_ZFSFPF(r, width);
  return r;
}

// d - s - borrow at the width.
static inline uint32_t sub(uint32_t d, uint32_t s, bool borrow, int width) {
  uint32_t m = width_mask[width];
  d &= m, s &= m;
  uint32_t r = (d - s - borrow) & m;
  rtl_set_CF((uint64_t)d < (uint64_t)s + borrow);
  rtl_set_OF(((d ^ s) & (d ^ r) & sign_bit_mask[width]) != 0);
  set_AF(d, s, r);
  update_ZFSFPF(r, width);
  return r;
}

// CF stays.
static inline uint32_t inc(uint32_t v, int width) {
  uint32_t r = (v + 1) & width_mask[width];
  rtl_set_OF(r == sign_bit_mask[width]);
  set_AF(v, 1, r);
  update_ZFSFPF(r, width);
  return r;
}

static inline uint32_t dec(uint32_t v, int width) {
  uint32_t r = (v - 1) & width_mask[width];
  rtl_set_OF((v & width_mask[width]) == sign_bit_mask[width]);
  set_AF(v, 1, r);
  update_ZFSFPF(r, width);
  return r;
}

static inline uint32_t neg(uint32_t v, int width) {
  return sub(0, v, false, width);
}

// CF and OF cleared; AF, undefined, stays.
static inline void logic(uint32_t r, int width) {
  update_ZFSFPF(r, width);
  rtl_set_CF(false);
  rtl_set_OF(false);
}

} // namespace rtl_i386_portable

#if defined(__x86_64__) || defined(__i386__)
namespace rtl_i386_host {

// The host's own instruction at the width, then lahf: CF, OF, ZF and SF
// from its flag outputs, AF as lahf leaves it in AH (the low byte of
// EFLAGS, as the machine keeps it), stored without taking it apart; PF
// from the result.
static inline void set_all(bool cf, bool of, bool zf, bool sf, uint32_t ax, uint32_t r) {
  rtl_set_CF(cf);
  rtl_set_OF(of);
  rtl_set_ZF(zf);
  rtl_set_SF(sf);
  rtl_set_PF_of(r);
  rtl_set_AF_from_low_byte(ax >> 8);
}

static inline void update_ZFSFPF(uint32_t r, int width) {
  rtl_host::update_ZFSF(r, width);
  rtl_set_PF_of(r);
}

// Two operands: r op= s at the width, with the inputs after s (the carry).
#define QUIX_I386_TWO(carry_in, b, w, l, portable, ...)                          \
  switch (width) {                                                             \
  case 1:                                                                      \
    asm(carry_in b " %b[s], %b[r]\n\tlahf"                                      \
        : [r] "+q"(r), "=@ccc"(cf), "=@cco"(of), "=@ccz"(zf), "=@ccs"(sf), "=a"(ax) \
        : [s] "q"(s) __VA_ARGS__);                                             \
    r &= 0xff;                                                                 \
    break;                                                                     \
  case 2:                                                                      \
    asm(carry_in w " %w[s], %w[r]\n\tlahf"                                      \
        : [r] "+r"(r), "=@ccc"(cf), "=@cco"(of), "=@ccz"(zf), "=@ccs"(sf), "=a"(ax) \
        : [s] "r"(s) __VA_ARGS__);                                             \
    r &= 0xffff;                                                               \
    break;                                                                     \
  case 4:                                                                      \
    asm(carry_in l " %[s], %[r]\n\tlahf"                                        \
        : [r] "+r"(r), "=@ccc"(cf), "=@cco"(of), "=@ccz"(zf), "=@ccs"(sf), "=a"(ax) \
        : [s] "g"(s) __VA_ARGS__);                                             \
    break;                                                                     \
  default: return portable;                                                    \
  }

// The carry goes in through bt (bit 0 of its operand to CF); a carry the
// caller knows to be clear needs neither bt nor the register that holds it.
#define QUIX_I386_BINARY(name, plain_b, plain_w, plain_l, b, w, l)             \
  static inline uint32_t name(uint32_t d, uint32_t s, bool carry, int width) { \
    bool cf, of, zf, sf;                                                       \
    uint32_t r = d, ax;                                                        \
    if (__builtin_constant_p(carry) && !carry) {                               \
      QUIX_I386_TWO("", plain_b, plain_w, plain_l, rtl_i386_portable::name(d, s, false, width)) \
    } else {                                                                   \
      uint32_t c = carry;                                                      \
      QUIX_I386_TWO("btl $0, %[c]\n\t", b, w, l, rtl_i386_portable::name(d, s, carry, width), \
                    , [c] "r"(c))                                              \
    }                                                                          \
    set_all(cf, of, zf, sf, ax, r);                                               \
    return r;                                                                  \
  }
QUIX_I386_BINARY(add, "addb", "addw", "addl", "adcb", "adcw", "adcl")
QUIX_I386_BINARY(sub, "subb", "subw", "subl", "sbbb", "sbbw", "sbbl")
#undef QUIX_I386_BINARY
#undef QUIX_I386_TWO

// inc and dec leave CF alone, as the rule does.
#define QUIX_I386_UNARY(name, b, w, l, with_cf)                                \
  static inline uint32_t name(uint32_t v, int width) {                         \
    bool cf, of, zf, sf;                                                       \
    uint32_t ax;                                                               \
    switch (width) {                                                           \
    case 1:                                                                    \
      asm(b " %b[v]\n\tlahf"                                                    \
          : [v] "+q"(v), "=@ccc"(cf), "=@cco"(of), "=@ccz"(zf), "=@ccs"(sf), "=a"(ax)); \
      v &= 0xff;                                                               \
      break;                                                                   \
    case 2:                                                                    \
      asm(w " %w[v]\n\tlahf"                                                    \
          : [v] "+r"(v), "=@ccc"(cf), "=@cco"(of), "=@ccz"(zf), "=@ccs"(sf), "=a"(ax)); \
      v &= 0xffff;                                                             \
      break;                                                                   \
    case 4:                                                                    \
      asm(l " %[v]\n\tlahf"                                                     \
          : [v] "+r"(v), "=@ccc"(cf), "=@cco"(of), "=@ccz"(zf), "=@ccs"(sf), "=a"(ax)); \
      break;                                                                   \
    default: return rtl_i386_portable::name(v, width);                         \
    }                                                                          \
    if (with_cf) rtl_set_CF(cf);                                               \
    rtl_set_OF(of);                                                            \
    rtl_set_ZF(zf);                                                            \
    rtl_set_SF(sf);                                                            \
    rtl_set_PF_of(v);                                                          \
    rtl_set_AF_from_low_byte(ax >> 8);                                         \
    return v;                                                                  \
  }
QUIX_I386_UNARY(inc, "incb", "incw", "incl", false)
QUIX_I386_UNARY(dec, "decb", "decw", "decl", false)
QUIX_I386_UNARY(neg, "negb", "negw", "negl", true)
#undef QUIX_I386_UNARY

static inline void logic(uint32_t r, int width) {
  update_ZFSFPF(r, width);
  rtl_set_CF(false);
  rtl_set_OF(false);
}

} // namespace rtl_i386_host
namespace rtl_i386 = rtl_i386_host;
#else
namespace rtl_i386 = rtl_i386_portable;
#endif

// The parity conditions of the i386 model: PF, inverted by bit 0 of cc.
static inline uint32_t rtl_parity_condition(unsigned cc) {
  return rtl_get_PF() ^ (cc & 1);
}

// Condition codes 0..15 in the x86 encoding; d becomes 0 or 1.
void rtl_setcc(unsigned int *dest, unsigned char cc);

// rtl_setcc inlined into jcc and setcc, one case per code (an odd code is
// the inverse of the even one before it); the parity codes go to
// rtl_setcc, which reports them.
static inline void rtl_setcc_inline(unsigned int *dest, unsigned cc) {
  uint32_t cf = cpu_eflags::get<EFLAGS_CF>(), zf = cpu_eflags::get<EFLAGS_ZF>();
  uint32_t sf = cpu_eflags::get<EFLAGS_SF>(), of = cpu_eflags::get<EFLAGS_OF>();
  uint32_t r;
  switch (cc & 0xf) {
  case 0: r = of; break;
  case 1: r = of ^ 1; break;
  case 2: r = cf; break;
  case 3: r = cf ^ 1; break;
  case 4: r = zf; break;
  case 5: r = zf ^ 1; break;
  case 6: r = cf | zf; break;
  case 7: r = (cf | zf) ^ 1; break;
  case 8: r = sf; break;
  case 9: r = sf ^ 1; break;
  case 12: r = sf ^ of; break;
  case 13: r = sf ^ of ^ 1; break;
  case 14: r = zf | (sf ^ of); break;
  case 15: r = (zf | (sf ^ of)) ^ 1; break;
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

#endif
