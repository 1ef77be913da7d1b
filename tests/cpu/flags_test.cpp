// The two forms of every flag primitive (cpu/rtl.h) give the same result and
// the same flags: the host's instructions, which the helpers run on this
// machine, and the C rules, which they run on any other host.
#include "machine.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

#if defined(__x86_64__) || defined(__i386__)

// Edges of every width, in both halves of each.
const uint32_t values[] = {0,          1,          2,          0x7e,       0x7f,       0x80,
                           0x81,       0xfe,       0xff,       0x100,      0x7fff,     0x8000,
                           0x8001,     0xfffe,     0xffff,     0x10000,    0x12345678, 0x7ffffffe,
                           0x7fffffff, 0x80000000, 0x80000001, 0xfffffffe, 0xffffffff};
const int widths[] = {1, 2, 4};

// Runs one form from the given flags; the result and all five flags.
std::string outcome(const std::function<uint32_t()> &form, const char *flags_in) {
  set_flags(flags_in);
  uint32_t r = form();
  char b[16];
  std::snprintf(b, sizeof b, "%08x ", r);
  return b + flags();
}

void expect_same(const char *what, const std::function<uint32_t()> &host,
                 const std::function<uint32_t()> &portable, uint32_t a, uint32_t b, int w) {
  for (const char *in : {"", "CZSOD"})
    EXPECT_EQ(outcome(host, in), outcome(portable, in))
        << what << " a=0x" << std::hex << a << " b=0x" << b << " width " << w << " flags in '" << in << "'";
}

TEST(FlagRules, HostAndPortableFormsAgree) {
  namespace h = rtl_host;
  namespace p = rtl_portable;
  for (uint32_t a : values) {
    for (int w : widths) {
      expect_same("ZF SF", [&] { h::update_ZFSF(a, w); return 0u; }, [&] { p::update_ZFSF(a, w); return 0u; }, a, 0, w);
      // The unary rules take the operand zero-extended from its width.
      uint32_t v = a & width_mask[w];
      expect_same("inc", [&] { return h::inc_with_flags(v, w); }, [&] { return p::inc_with_flags(v, w); }, v, 0, w);
      expect_same("dec", [&] { return h::dec_with_flags(v, w); }, [&] { return p::dec_with_flags(v, w); }, v, 0, w);
      expect_same("neg", [&] { return h::neg_with_flags(v, w); }, [&] { return p::neg_with_flags(v, w); }, v, 0, w);
    }
    for (uint32_t b : values) {
      expect_same("add", [&] { return h::add_with_flags(a, b); }, [&] { return p::add_with_flags(a, b); }, a, b, 4);
      expect_same("sub", [&] { return h::sub_with_flags(a, b); }, [&] { return p::sub_with_flags(a, b); }, a, b, 4);
      for (int w : widths) {
        uint32_t d = a & width_mask[w], s = b & width_mask[w];
        expect_same("adc", [&] { return h::adc_with_flags(d, s, w); }, [&] { return p::adc_with_flags(d, s, w); }, d, s, w);
        expect_same("sbb", [&] { return h::sbb_with_flags(d, s, w); }, [&] { return p::sbb_with_flags(d, s, w); }, d, s, w);
        // A byte source of 0x83 reaches adc and sbb sign-extended to 32 bits.
        uint32_t wide = rtl_sext(b & 0xff, 1);
        expect_same("adc, byte source", [&] { return h::adc_with_flags(d, wide, w); }, [&] { return p::adc_with_flags(d, wide, w); }, d, wide, w);
        expect_same("sbb, byte source", [&] { return h::sbb_with_flags(d, wide, w); }, [&] { return p::sbb_with_flags(d, wide, w); }, d, wide, w);
      }
    }
  }
}

// The same for the i386 model's rules, every flag of the EFLAGS word (PF and
// AF included) compared, from all flags clear and from all set, so that a
// flag a rule leaves alone is seen to stay.
std::string i386_outcome(const std::function<uint32_t()> &form, uint32_t eflags_in) {
  set_eflags_word(eflags_in);
  uint32_t r = form();
  char b[32];
  std::snprintf(b, sizeof b, "%08x %04x", r, eflags_word());
  return b;
}

void expect_same_i386(const char *what, const std::function<uint32_t()> &host,
                      const std::function<uint32_t()> &portable, uint32_t a, uint32_t b, int w) {
  for (uint32_t in : {0u, 0xffffffffu})
    EXPECT_EQ(i386_outcome(host, in), i386_outcome(portable, in))
        << what << " a=0x" << std::hex << a << " b=0x" << b << " width " << w << " eflags in 0x" << in;
}

TEST(FlagRules, I386HostAndPortableFormsAgree) {
  namespace h = rtl_i386_host;
  namespace p = rtl_i386_portable;
  for (uint32_t a : values) {
    for (int w : widths) {
      uint32_t v = a & width_mask[w];
      expect_same_i386("ZF SF PF", [&] { h::update_ZFSFPF(a, w); return 0u; }, [&] { p::update_ZFSFPF(a, w); return 0u; }, a, 0, w);
      expect_same_i386("logic", [&] { h::logic(a, w); return 0u; }, [&] { p::logic(a, w); return 0u; }, a, 0, w);
      expect_same_i386("inc", [&] { return h::inc(v, w); }, [&] { return p::inc(v, w); }, v, 0, w);
      expect_same_i386("dec", [&] { return h::dec(v, w); }, [&] { return p::dec(v, w); }, v, 0, w);
      expect_same_i386("neg", [&] { return h::neg(v, w); }, [&] { return p::neg(v, w); }, v, 0, w);
    }
    for (uint32_t b : values) {
      for (int w : widths) {
        uint32_t d = a & width_mask[w], s = b & width_mask[w];
        for (bool carry : {false, true}) {
          expect_same_i386(carry ? "adc" : "add", [&] { return h::add(d, s, carry, w); }, [&] { return p::add(d, s, carry, w); }, d, s, w);
          expect_same_i386(carry ? "sbb" : "sub", [&] { return h::sub(d, s, carry, w); }, [&] { return p::sub(d, s, carry, w); }, d, s, w);
        }
        // The helpers pass a carry they know to be clear as a constant.
        expect_same_i386("add", [&] { return h::add(d, s, false, w); }, [&] { return p::add(d, s, false, w); }, d, s, w);
        expect_same_i386("sub", [&] { return h::sub(d, s, false, w); }, [&] { return p::sub(d, s, false, w); }, d, s, w);
      }
    }
  }
}

#endif

} // namespace
