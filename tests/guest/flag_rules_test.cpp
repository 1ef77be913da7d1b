// The flag check's table of what q86 leaves otherwise than the i386, held to
// the core's own flag rules against the host processor's byte and word
// instructions: for each narrow add, sub, cmp, adc, sbb, inc, dec and neg,
// the conditions that come out differently for some operands must be
// exactly those the checker follows.
#include "cpu/rtl.h"
#include "flag_check.h"

#include <gtest/gtest.h>

#include <random>

namespace {

struct Flags {
  bool cf, zf, sf, of;
};

uint8_t conditions(const Flags &f) {
  uint8_t c = 0;
  if (f.of) c |= COND_O;
  if (f.cf) c |= COND_B;
  if (f.zf) c |= COND_E;
  if (f.cf || f.zf) c |= COND_BE;
  if (f.sf) c |= COND_S;
  if (f.sf != f.of) c |= COND_L;
  if (f.zf || f.sf != f.of) c |= COND_LE;
  return c;
}

enum Op { ADD, SUB, ADC, SBB, INC, DEC, NEG };

// The machine's rule, through the helpers the core runs.
Flags q86(Op op, uint32_t d, uint32_t s, bool carry, int width) {
  rtl_set_CF(carry);
  switch (op) {
  case ADD: rtl_add_with_flags(rtl_sext(d, width), rtl_sext(s, width)); break;
  case SUB: rtl_sub_with_flags(rtl_sext(d, width), rtl_sext(s, width)); break;
  case ADC: rtl_adc_with_flags(d, s, width); break;
  case SBB: rtl_sbb_with_flags(d, s, width); break;
  case INC: rtl_inc_with_flags(d, width); break;
  case DEC: rtl_dec_with_flags(d, width); break;
  case NEG: rtl_neg_with_flags(d, width); break;
  }
  return {cpu_eflags::get<EFLAGS_CF>(), cpu_eflags::get<EFLAGS_ZF>(), cpu_eflags::get<EFLAGS_SF>(),
          cpu_eflags::get<EFLAGS_OF>()};
}

// The host's instruction at the width, the carry set first.
#define HOST(insn, b_operands, w_operands)                                                            \
  do {                                                                                                 \
    if (width == 1)                                                                                    \
      asm("btl $0, %[c]\n\t" insn "b " b_operands                                                     \
          : [d] "+q"(d8), "=@ccc"(f.cf), "=@ccz"(f.zf), "=@ccs"(f.sf), "=@cco"(f.of)                   \
          : [s] "q"(s8), [c] "r"(c));                                                                  \
    else                                                                                               \
      asm("btl $0, %[c]\n\t" insn "w " w_operands                                                     \
          : [d] "+r"(d16), "=@ccc"(f.cf), "=@ccz"(f.zf), "=@ccs"(f.sf), "=@cco"(f.of)                  \
          : [s] "r"(s16), [c] "r"(c));                                                                 \
  } while (0)

Flags host(Op op, uint32_t d, uint32_t s, bool carry, int width) {
  Flags f{};
  uint32_t c = carry;
  uint8_t d8 = (uint8_t)d, s8 = (uint8_t)s;
  uint16_t d16 = (uint16_t)d, s16 = (uint16_t)s;
  switch (op) {
  case ADD: HOST("add", "%b[s], %b[d]", "%w[s], %w[d]"); break;
  case SUB: HOST("sub", "%b[s], %b[d]", "%w[s], %w[d]"); break;
  case ADC: HOST("adc", "%b[s], %b[d]", "%w[s], %w[d]"); break;
  case SBB: HOST("sbb", "%b[s], %b[d]", "%w[s], %w[d]"); break;
  case INC: HOST("inc", "%b[d]", "%w[d]"); break;
  case DEC: HOST("dec", "%b[d]", "%w[d]"); break;
  case NEG: HOST("neg", "%b[d]", "%w[d]"); break;
  }
  return f;
}

// The checker's view of the same instruction: its register form.
uint8_t checker_differs(Op op, int width) {
  std::vector<uint8_t> bytes;
  if (width == 2) bytes.push_back(0x66);
  switch (op) {
  case ADD: bytes.insert(bytes.end(), {(uint8_t)(width == 1 ? 0x00 : 0x01), 0xd8}); break;
  case SUB: bytes.insert(bytes.end(), {(uint8_t)(width == 1 ? 0x28 : 0x29), 0xd8}); break;
  case ADC: bytes.insert(bytes.end(), {(uint8_t)(width == 1 ? 0x10 : 0x11), 0xd8}); break;
  case SBB: bytes.insert(bytes.end(), {(uint8_t)(width == 1 ? 0x18 : 0x19), 0xd8}); break;
  case INC: bytes.insert(bytes.end(), {(uint8_t)(width == 1 ? 0xfe : 0xff), 0xc0}); break;
  case DEC: bytes.insert(bytes.end(), {(uint8_t)(width == 1 ? 0xfe : 0xff), 0xc8}); break;
  case NEG: bytes.insert(bytes.end(), {(uint8_t)(width == 1 ? 0xf6 : 0xf7), 0xd8}); break;
  }
  return q86_flag_effect(bytes, 0x100000).differs;
}

TEST(FlagRules, TheCheckerFollowsExactlyTheConditionsQ86ComputesOtherwise) {
  const char *const names[] = {"add", "sub", "adc", "sbb", "inc", "dec", "neg"};
  // Every pair of bytes; for words, the edges and random pairs.
  const uint32_t edges[] = {0, 1, 2, 0x7e, 0x7f, 0x80, 0x81, 0xfe, 0xff, 0x100, 0x7ffe, 0x7fff, 0x8000, 0x8001,
                            0xff00, 0xfffe, 0xffff};
  std::mt19937 random(22);
  for (int width : {1, 2}) {
    for (Op op : {ADD, SUB, ADC, SBB, INC, DEC, NEG}) {
      uint8_t differs = 0;
      auto compare = [&](uint32_t d, uint32_t s) {
        for (bool carry : {false, true})
          differs |= conditions(q86(op, d, s, carry, width)) ^ conditions(host(op, d, s, carry, width));
      };
      if (width == 1) {
        for (uint32_t d = 0; d < 256; d++)
          for (uint32_t s = 0; s < 256; s++) compare(d, s);
      } else {
        for (uint32_t d : edges)
          for (uint32_t s : edges) compare(d, s);
        for (int i = 0; i < 200000; i++) compare(random() & 0xffff, random() & 0xffff);
      }
      EXPECT_EQ(checker_differs(op, width), differs) << width * 8 << "-bit " << names[op];
      // At 32 bits q86 is the i386.
      std::vector<uint8_t> wide = {0x01, 0xd8};
      EXPECT_EQ(q86_flag_effect(wide, 0).differs, 0);
    }
  }
}

}  // namespace
