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

// The i386 model's rules: all seven flags at every width, carry and borrow
// in both states, from two different sets of flags in.
std::string outcome_i386(const std::function<uint32_t()> &form, uint32_t flags_in) {
  set_eflags_word(flags_in);
  uint32_t r = form();
  char b[32];
  std::snprintf(b, sizeof b, "%08x %03x", r, eflags_word() & 0xcd5);
  return b;
}

TEST(FlagRules, I386HostAndPortableFormsAgree) {
  namespace h = rtl_i386_host;
  namespace p = rtl_i386_portable;
  auto same = [](const char *what, const std::function<uint32_t()> &host, const std::function<uint32_t()> &portable,
                 uint32_t a, uint32_t b, int w) {
    for (uint32_t in : {0x2u, 0xcd7u})
      EXPECT_EQ(outcome_i386(host, in), outcome_i386(portable, in))
          << what << " a=0x" << std::hex << a << " b=0x" << b << " width " << w << " flags in 0x" << in;
  };
  for (uint32_t a : values) {
    for (int w : widths) {
      uint32_t v = a & width_mask[w];
      same("ZF SF PF", [&] { h::update_ZFSFPF(v, w); return 0u; }, [&] { p::update_ZFSFPF(v, w); return 0u; }, v, 0, w);
      same("logic", [&] { h::logic(v, w); return 0u; }, [&] { p::logic(v, w); return 0u; }, v, 0, w);
      same("inc", [&] { return h::inc(v, w); }, [&] { return p::inc(v, w); }, v, 0, w);
      same("dec", [&] { return h::dec(v, w); }, [&] { return p::dec(v, w); }, v, 0, w);
      same("neg", [&] { return h::neg(v, w); }, [&] { return p::neg(v, w); }, v, 0, w);
      for (uint32_t b : values) {
        uint32_t s = b & width_mask[w];
        for (bool carry : {false, true}) {
          same(carry ? "adc" : "add", [&] { return h::add(v, s, carry, w); }, [&] { return p::add(v, s, carry, w); }, v, s, w);
          same(carry ? "sbb" : "sub", [&] { return h::sub(v, s, carry, w); }, [&] { return p::sub(v, s, carry, w); }, v, s, w);
        }
      }
    }
  }
}

#endif

} // namespace
