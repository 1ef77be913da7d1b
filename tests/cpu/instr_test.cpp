// One instruction per case: bytes at 0x100000, registers, flags and memory
// in; every register, the flags, the listed memory and eip compared after a
// single cpu_exec(1). Registers a case does not name keep their baseline.
#include "machine.h"

#include "device/port-io.h"

#include <gtest/gtest.h>

namespace {

struct Reg {
  int index;
  uint32_t value;
};

struct Mem {
  uint32_t addr;
  uint32_t value;
  int len;
};

struct Case {
  const char *name;
  std::vector<uint8_t> code;
  std::vector<Reg> regs_in;
  const char *flags_in;
  std::vector<Mem> mem_in;
  std::vector<Reg> regs_out;
  const char *flags_out;
  std::vector<Mem> mem_out;
  int64_t eip_out = -1; // -1: the byte after the code
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

constexpr int64_t TARGET8 = CODE + 2 + 0x10; // a two-byte jump with displacement 0x10

const Case cases[] = {
    // The eight ALU operations, B+0..B+5 each.
    {"add_rm8_r8_ff_plus_01_is_zero_with_CF", {0x00, 0xd8}, {{EAX, 0x123456ff}, {EBX, 1}}, "", {}, {{EAX, 0x12345600}}, "CZ", {}},
    {"add_rm32_r32_signed_overflow", {0x01, 0xd8}, {{EAX, 0x7fffffff}, {EBX, 1}}, "", {}, {{EAX, 0x80000000}}, "SO", {}},
    {"add_r8_rm8_7f_plus_01_leaves_OF_SF_clear", {0x02, 0xc3}, {{EAX, 0x7f}, {EBX, 1}}, "", {}, {{EAX, 0x80}}, "", {}},
    {"add_r32_rm32_base_disp8", {0x03, 0x43, 0x08}, {{EAX, 10}, {EBX, 0x2000}}, "", {{0x2008, 5, 4}}, {{EAX, 15}}, "", {}},
    {"add_al_imm8_80_plus_80_sets_CF_SF_not_ZF", {0x04, 0x80}, {{EAX, 0x80}}, "", {}, {{EAX, 0}}, "CS", {}},
    {"add_eax_imm32_minus_one", {0x05, 0xff, 0xff, 0xff, 0xff}, {{EAX, 1}}, "", {}, {{EAX, 0}}, "CZ", {}},
    {"add_ax_imm16_under_prefix", {0x66, 0x05, 0x01, 0x00}, {{EAX, 0x1234ffff}}, "", {}, {{EAX, 0x12340000}}, "CZ", {}},
    {"or_rm8_r8_clears_CF_OF", {0x08, 0xd8}, {{EAX, 0x0f}, {EBX, 0xf0}}, "CO", {}, {{EAX, 0xff}}, "S", {}},
    {"or_rm32_r32_zero", {0x09, 0xd8}, {{EAX, 0}, {EBX, 0}}, "", {}, {}, "Z", {}},
    {"or_r8_rm8", {0x0a, 0xc3}, {{EAX, 1}, {EBX, 2}}, "", {}, {{EAX, 3}}, "", {}},
    {"or_r32_rm32_absolute_disp32", {0x0b, 0x05, 0x00, 0x20, 0x00, 0x00}, {{EAX, 1}}, "", {{0x2000, 0x80000000, 4}}, {{EAX, 0x80000001}}, "S", {}},
    {"or_al_imm8_keeps_upper_eax", {0x0c, 0x80}, {{EAX, 0x12345600}}, "", {}, {{EAX, 0x12345680}}, "S", {}},
    {"or_eax_imm32", {0x0d, 0x00, 0x00, 0x01, 0x00}, {{EAX, 1}}, "", {}, {{EAX, 0x10001}}, "", {}},
    {"adc_rm8_r8_byte_carry_is_not_seen", {0x10, 0xd8}, {{EAX, 0xff}, {EBX, 1}}, "", {}, {{EAX, 0}}, "Z", {}},
    {"adc_rm32_r32_ffffffff_plus_1_plus_CF", {0x11, 0xd8}, {{EAX, 0xffffffff}, {EBX, 1}}, "C", {}, {{EAX, 1}}, "C", {}},
    {"adc_carry_from_adding_CF_alone", {0x11, 0xd8}, {{EAX, 0}, {EBX, 0xffffffff}}, "C", {}, {{EAX, 0}}, "CZ", {}},
    {"adc_r8_rm8_adds_CF", {0x12, 0xc3}, {{EAX, 1}, {EBX, 2}}, "C", {}, {{EAX, 4}}, "", {}},
    {"adc_r32_rm32_sib_esp_base_no_index", {0x13, 0x04, 0x24}, {{EAX, 1}}, "", {{STACK_TOP, 7, 4}}, {{EAX, 8}}, "", {}},
    {"adc_al_imm8_overflow_at_byte_width", {0x14, 0x01}, {{EAX, 0x7e}}, "C", {}, {{EAX, 0x80}}, "SO", {}},
    {"adc_eax_imm32_zero_plus_CF_wraps", {0x15, 0, 0, 0, 0}, {{EAX, 0xffffffff}}, "C", {}, {{EAX, 0}}, "CZ", {}},
    {"sbb_rm8_r8_0_minus_0_minus_CF", {0x18, 0xd8}, {{EAX, 0x12345600}, {EBX, 0}}, "C", {}, {{EAX, 0x123456ff}}, "CS", {}},
    {"sbb_rm32_r32_0_minus_0_minus_CF", {0x19, 0xd8}, {{EAX, 0}, {EBX, 0}}, "C", {}, {{EAX, 0xffffffff}}, "CS", {}},
    {"sbb_borrow_from_subtracting_CF_alone", {0x19, 0xd8}, {{EAX, 0xffffffff}, {EBX, 0xffffffff}}, "C", {}, {{EAX, 0xffffffff}}, "CS", {}},
    {"sbb_r8_rm8", {0x1a, 0xc3}, {{EAX, 5}, {EBX, 3}}, "C", {}, {{EAX, 1}}, "", {}},
    {"sbb_r32_rm32_ebp_disp8_zero", {0x1b, 0x45, 0x00}, {{EAX, 1}, {EBP, 0x2000}}, "", {{0x2000, 1, 4}}, {{EAX, 0}}, "Z", {}},
    {"sbb_al_imm8_borrow", {0x1c, 0x01}, {{EAX, 0}}, "", {}, {{EAX, 0xff}}, "CS", {}},
    {"sbb_eax_imm32_signed_overflow", {0x1d, 0xff, 0xff, 0xff, 0xff}, {{EAX, 0x7fffffff}}, "", {}, {{EAX, 0x80000000}}, "CSO", {}},
    {"and_rm8_r8_clears_CF_OF", {0x20, 0xd8}, {{EAX, 0xf0}, {EBX, 0x3c}}, "CO", {}, {{EAX, 0x30}}, "", {}},
    {"and_rm32_r32_zero", {0x21, 0xd8}, {{EAX, 0xf0f0f0f0}, {EBX, 0x0f0f0f0f}}, "", {}, {{EAX, 0}}, "Z", {}},
    {"and_r8_rm8_sign", {0x22, 0xc3}, {{EAX, 0x80}, {EBX, 0xff}}, "", {}, {{EAX, 0x80}}, "S", {}},
    {"and_r32_rm32_sib_index_scaled_by_4", {0x23, 0x04, 0x98}, {{EAX, 0x2000}, {EBX, 2}}, "", {{0x2008, 0xffff, 4}}, {{EAX, 0x2000}}, "", {}},
    {"and_al_imm8", {0x24, 0x0f}, {{EAX, 0x123456f5}}, "", {}, {{EAX, 0x12345605}}, "", {}},
    {"and_eax_imm32", {0x25, 0x00, 0x00, 0xff, 0xff}, {{EAX, 0x12345678}}, "", {}, {{EAX, 0x12340000}}, "", {}},
    {"sub_rm8_r8_0_minus_1_borrows", {0x28, 0xd8}, {{EAX, 0}, {EBX, 1}}, "", {}, {{EAX, 0xff}}, "CS", {}},
    {"sub_rm32_r32_signed_overflow", {0x29, 0xd8}, {{EAX, 0x80000000}, {EBX, 1}}, "", {}, {{EAX, 0x7fffffff}}, "O", {}},
    {"sub_r8_rm8_equal_is_zero", {0x2a, 0xc3}, {{EAX, 5}, {EBX, 5}}, "", {}, {{EAX, 0}}, "Z", {}},
    {"sub_r32_rm32_sib_index_scaled_by_8_disp8", {0x2b, 0x4c, 0xd8, 0x04}, {{EAX, 0x2000}, {EBX, 1}, {ECX, 10}}, "", {{0x200c, 3, 4}}, {{ECX, 7}}, "", {}},
    {"sub_al_imm8_80_minus_1_leaves_OF_clear", {0x2c, 0x01}, {{EAX, 0x80}}, "", {}, {{EAX, 0x7f}}, "S", {}},
    {"sub_eax_imm32_borrow", {0x2d, 1, 0, 0, 0}, {{EAX, 0}}, "", {}, {{EAX, 0xffffffff}}, "CS", {}},
    {"xor_rm8_r8", {0x30, 0xd8}, {{EAX, 0xff}, {EBX, 0x0f}}, "", {}, {{EAX, 0xf0}}, "S", {}},
    {"xor_eax_eax_clears_CF_OF", {0x31, 0xc0}, {{EAX, 0x1234}}, "CO", {}, {{EAX, 0}}, "Z", {}},
    {"xor_r8_rm8", {0x32, 0xc3}, {{EAX, 0x0f}, {EBX, 1}}, "", {}, {{EAX, 0x0e}}, "", {}},
    {"xor_r32_rm32_base_disp32", {0x33, 0x83, 0x00, 0x10, 0x00, 0x00}, {{EAX, 0xffffffff}, {EBX, 0x1000}}, "", {{0x2000, 0xffff, 4}}, {{EAX, 0xffff0000}}, "S", {}},
    {"xor_al_imm8", {0x34, 0xff}, {{EAX, 0x0f}}, "", {}, {{EAX, 0xf0}}, "S", {}},
    {"xor_eax_imm32", {0x35, 0xff, 0xff, 0xff, 0xff}, {{EAX, 0xffffffff}}, "", {}, {{EAX, 0}}, "Z", {}},
    {"cmp_rm8_r8_80_vs_01_is_less_not_below", {0x38, 0xd8}, {{EAX, 0x80}, {EBX, 1}}, "", {}, {}, "S", {}},
    {"cmp_rm32_r32_leaves_memory", {0x39, 0x18}, {{EAX, 0x2000}, {EBX, 5}}, "", {{0x2000, 5, 4}}, {}, "Z", {{0x2000, 5, 4}}},
    {"cmp_r8_rm8_below", {0x3a, 0xc3}, {{EAX, 1}, {EBX, 2}}, "", {}, {}, "CS", {}},
    {"cmp_r32_rm32_above", {0x3b, 0xc3}, {{EAX, 2}, {EBX, 1}}, "", {}, {}, "", {}},
    {"cmp_al_imm8_equal", {0x3c, 0x05}, {{EAX, 5}}, "", {}, {}, "Z", {}},
    {"cmp_eax_imm32_below", {0x3d, 2, 0, 0, 0}, {{EAX, 1}}, "", {}, {}, "CS", {}},

    // inc, dec and their group forms.
    {"inc_eax_wraps_and_keeps_CF", {0x40}, {{EAX, 0xffffffff}}, "C", {}, {{EAX, 0}}, "CZ", {}},
    {"inc_edi_7fffffff_sets_OF", {0x47}, {{EDI, 0x7fffffff}}, "", {}, {{EDI, 0x80000000}}, "SO", {}},
    {"inc_ax_under_prefix_keeps_upper_half", {0x66, 0x40}, {{EAX, 0x1234ffff}}, "", {}, {{EAX, 0x12340000}}, "Z", {}},
    {"dec_ebx_80000000_sets_OF", {0x4b}, {{EBX, 0x80000000}}, "", {}, {{EBX, 0x7fffffff}}, "O", {}},
    {"dec_ecx_to_zero", {0x49}, {{ECX, 1}}, "", {}, {{ECX, 0}}, "Z", {}},
    {"gp4_inc_byte_7f_sets_SF_not_OF", {0xfe, 0xc0}, {{EAX, 0x7f}}, "", {}, {{EAX, 0x80}}, "S", {}},
    {"gp4_dec_byte_in_memory", {0xfe, 0x08}, {{EAX, 0x2000}}, "", {{0x2000, 0x201, 4}}, {}, "Z", {{0x2000, 0x200, 4}}},
    {"gp5_inc_dword_in_memory", {0xff, 0x00}, {{EAX, 0x2000}}, "", {{0x2000, 0xffffffff, 4}}, {}, "Z", {{0x2000, 0, 4}}},
    {"gp5_dec_dword_register", {0xff, 0xcb}, {{EBX, 0}}, "", {}, {{EBX, 0xffffffff}}, "S", {}},

    // Stack.
    {"push_eax", {0x50}, {{EAX, 0xdeadbeef}}, "", {}, {{ESP, STACK_TOP - 4}}, "", {{STACK_TOP - 4, 0xdeadbeef, 4}}},
    {"push_esp_stores_the_old_esp", {0x54}, {}, "", {}, {{ESP, STACK_TOP - 4}}, "", {{STACK_TOP - 4, STACK_TOP, 4}}},
    {"push_ax_under_prefix_moves_esp_by_2", {0x66, 0x50}, {{EAX, 0x12345678}}, "", {{STACK_TOP - 4, 0xaaaaaaaa, 4}}, {{ESP, STACK_TOP - 2}}, "", {{STACK_TOP - 4, 0x5678aaaa, 4}}},
    {"pop_edi", {0x5f}, {}, "", {{STACK_TOP, 0x11223344, 4}}, {{EDI, 0x11223344}, {ESP, STACK_TOP + 4}}, "", {}},
    {"pop_esp_takes_the_popped_value", {0x5c}, {}, "", {{STACK_TOP, 0x12345678, 4}}, {{ESP, 0x12345678}}, "", {}},
    {"pop_ax_under_prefix", {0x66, 0x58}, {{EAX, 0x12345678}}, "", {{STACK_TOP, 0xbeef, 4}}, {{EAX, 0x1234beef}, {ESP, STACK_TOP + 2}}, "", {}},
    {"pop_rm32_to_memory", {0x8f, 0x00}, {{EAX, 0x2000}}, "", {{STACK_TOP, 0xcafef00d, 4}}, {{ESP, STACK_TOP + 4}}, "", {{0x2000, 0xcafef00d, 4}}},
    {"push_imm32_unchanged", {0x68, 0x78, 0x56, 0x34, 0x12}, {}, "", {}, {{ESP, STACK_TOP - 4}}, "", {{STACK_TOP - 4, 0x12345678, 4}}},
    {"push_imm8_80_is_minus_128", {0x6a, 0x80}, {}, "", {}, {{ESP, STACK_TOP - 4}}, "", {{STACK_TOP - 4, 0xffffff80, 4}}},
    {"push_imm8_ff_fills_four_bytes", {0x6a, 0xff}, {}, "", {}, {{ESP, STACK_TOP - 4}}, "", {{STACK_TOP - 4, 0xffffffff, 4}}},
    {"push_imm8_under_prefix_fills_two_bytes", {0x66, 0x6a, 0xff}, {}, "", {}, {{ESP, STACK_TOP - 2}}, "", {{STACK_TOP - 4, 0xffff0000, 4}}},
    {"gp5_push_rm32_from_memory", {0xff, 0x30}, {{EAX, 0x2000}}, "", {{0x2000, 0xabcdef01, 4}}, {{ESP, STACK_TOP - 4}}, "", {{STACK_TOP - 4, 0xabcdef01, 4}}},
    {"leave", {0xc9}, {{EBP, 0x2000}}, "", {{0x2000, 0x12345678, 4}}, {{ESP, 0x2004}, {EBP, 0x12345678}}, "", {}},
    {"leave_under_prefix_changes_only_bp", {0x66, 0xc9}, {{EBP, 0x00012000}}, "", {{0x12000, 0x5678, 4}}, {{ESP, 0x12002}, {EBP, 0x00015678}}, "", {}},

    // Multiplication.
    {"imul3_imm32", {0x69, 0xc3, 0x10, 0, 0, 0}, {{EBX, 0xfffffffd}}, "", {}, {{EAX, 0xffffffd0}}, "", {}},
    {"imul3_imm16_under_prefix", {0x66, 0x69, 0xc3, 0x02, 0x00}, {{EAX, 0x12345678}, {EBX, 0xfffd}}, "", {}, {{EAX, 0x1234fffa}}, "", {}},
    {"imul3_imm8_is_sign_extended_at_operand_size", {0x6b, 0xc3, 0xfe}, {{EBX, 0x100}}, "", {}, {{EAX, 0xfffffe00}}, "", {}},
    {"imul3_imm8_under_prefix_writes_ax", {0x66, 0x6b, 0xc3, 0xff}, {{EAX, 0x12345678}, {EBX, 0x100}}, "", {}, {{EAX, 0x1234ff00}}, "", {}},
    {"imul3_imm8_with_memory_operand", {0x6b, 0x03, 0x03}, {{EBX, 0x2000}}, "", {{0x2000, 0xfffffffe, 4}}, {{EAX, 0xfffffffa}}, "", {}},
    {"imul2_negative", {0x0f, 0xaf, 0xc3}, {{EAX, 0xfffffffd}, {EBX, 7}}, "", {}, {{EAX, 0xffffffeb}}, "", {}},
    {"imul2_under_prefix", {0x66, 0x0f, 0xaf, 0xc3}, {{EAX, 0x1234fffd}, {EBX, 7}}, "", {}, {{EAX, 0x1234ffeb}}, "", {}},
    {"gp3_mul_dword_changes_no_flag", {0xf7, 0xe3}, {{EAX, 0xffffffff}, {EBX, 2}}, "Z", {}, {{EAX, 0xfffffffe}, {EDX, 1}}, "Z", {}},
    {"gp3_mul_byte", {0xf6, 0xe3}, {{EAX, 0x123400ff}, {EBX, 2}}, "", {}, {{EAX, 0x123401fe}}, "", {}},
    {"gp3_mul_word_keeps_upper_halves", {0x66, 0xf7, 0xe3}, {{EAX, 0x1234ffff}, {EBX, 0x5678ffff}, {EDX, 0xabcd0000}}, "", {}, {{EAX, 0x12340001}, {EDX, 0xabcdfffe}}, "", {}},
    {"gp3_imul1_byte", {0xf6, 0xeb}, {{EAX, 0x123400ff}, {EBX, 2}}, "", {}, {{EAX, 0x1234fffe}}, "", {}},
    {"gp3_imul1_word", {0x66, 0xf7, 0xeb}, {{EAX, 0xffff}, {EBX, 2}, {EDX, 0}}, "", {}, {{EAX, 0xfffe}, {EDX, 0xffff}}, "", {}},
    {"gp3_imul1_dword", {0xf7, 0xeb}, {{EAX, 0x80000000}, {EBX, 2}}, "", {}, {{EAX, 0}, {EDX, 0xffffffff}}, "", {}},

    // Division.
    {"gp3_div_byte_truncates_quotient", {0xf6, 0xf3}, {{EAX, 0x12341000}, {EBX, 2}}, "", {}, {{EAX, 0x12340000}}, "", {}},
    {"gp3_div_byte_quotient_and_remainder", {0xf6, 0xf3}, {{EAX, 0x0107}, {EBX, 0x10}}, "", {}, {{EAX, 0x0710}}, "", {}},
    {"gp3_div_word", {0x66, 0xf7, 0xf3}, {{EAX, 0xaaaa0000}, {EDX, 0xbbbb0001}, {EBX, 3}}, "", {}, {{EAX, 0xaaaa5555}, {EDX, 0xbbbb0001}}, "", {}},
    {"gp3_div_dword_64_bit_dividend", {0xf7, 0xf3}, {{EAX, 0}, {EDX, 1}, {EBX, 0x10}}, "", {}, {{EAX, 0x10000000}, {EDX, 0}}, "", {}},
    {"gp3_div_dword_truncates_quotient", {0xf7, 0xf3}, {{EAX, 5}, {EDX, 0x10}, {EBX, 1}}, "", {}, {{EAX, 5}, {EDX, 0}}, "", {}},
    {"gp3_idiv_dword_minus_7_by_2", {0xf7, 0xfb}, {{EAX, 0xfffffff9}, {EDX, 0xffffffff}, {EBX, 2}}, "", {}, {{EAX, 0xfffffffd}, {EDX, 0xffffffff}}, "", {}},
    {"gp3_idiv_byte_minus_7_by_2", {0xf6, 0xfb}, {{EAX, 0x1234fff9}, {EBX, 2}}, "", {}, {{EAX, 0x1234fffd}}, "", {}},
    {"gp3_idiv_word_minus_7_by_2", {0x66, 0xf7, 0xfb}, {{EAX, 0xfff9}, {EDX, 0xffff}, {EBX, 2}}, "", {}, {{EAX, 0xfffd}, {EDX, 0xffff}}, "", {}},
    {"gp3_idiv_byte_minus_32768_by_minus_1_truncates", {0xf6, 0xfb}, {{EAX, 0x8000}, {EBX, 0xff}}, "", {}, {{EAX, 0}}, "", {}},

    // not and neg.
    {"gp3_not_byte_changes_no_flag", {0xf6, 0xd0}, {{EAX, 0x0f}}, "CZ", {}, {{EAX, 0xf0}}, "CZ", {}},
    {"gp3_not_dword", {0xf7, 0xd3}, {{EBX, 0x0f0f0f0f}}, "", {}, {{EBX, 0xf0f0f0f0}}, "", {}},
    {"gp3_neg_zero_clears_CF", {0xf7, 0xdb}, {{EBX, 0}}, "C", {}, {{EBX, 0}}, "Z", {}},
    {"gp3_neg_80000000_keeps_value_sets_OF_CF", {0xf7, 0xdb}, {{EBX, 0x80000000}}, "", {}, {{EBX, 0x80000000}}, "CSO", {}},
    {"gp3_neg_byte", {0xf6, 0xd8}, {{EAX, 1}}, "", {}, {{EAX, 0xff}}, "CS", {}},

    // test.
    {"test_rm8_r8_writes_nothing", {0x84, 0xd8}, {{EAX, 0xf0}, {EBX, 0x80}}, "CO", {}, {}, "S", {}},
    {"test_rm32_r32_memory_zero", {0x85, 0x18}, {{EAX, 0x2000}, {EBX, 0x0f}}, "", {{0x2000, 0xf0, 4}}, {}, "Z", {{0x2000, 0xf0, 4}}},
    {"test_al_imm8", {0xa8, 0x01}, {{EAX, 3}}, "", {}, {}, "", {}},
    {"test_eax_imm32", {0xa9, 0, 0, 0, 0x80}, {{EAX, 0x80000000}}, "", {}, {}, "S", {}},
    {"gp3_test_imm32_follows_the_displacement", {0xf7, 0x40, 0x04, 0xff, 0, 0, 0}, {{EAX, 0x2000}}, "", {{0x2004, 0x100, 4}}, {}, "Z", {}},
    {"gp3_test_imm8", {0xf6, 0xc3, 0x80}, {{EBX, 0x80}}, "", {}, {}, "S", {}},

    // gp1 with a byte, a full and a sign-extended byte immediate.
    {"gp1_80_add", {0x80, 0xc0, 0x01}, {{EAX, 0xff}}, "", {}, {{EAX, 0}}, "CZ", {}},
    {"gp1_80_or_memory", {0x80, 0x08, 0x80}, {{EAX, 0x2000}}, "", {{0x2000, 0x01, 4}}, {}, "S", {{0x2000, 0x81, 4}}},
    {"gp1_80_adc", {0x80, 0xd1, 0x01}, {{ECX, 1}}, "C", {}, {{ECX, 3}}, "", {}},
    {"gp1_80_sbb", {0x80, 0xda, 0x01}, {{EDX, 3}}, "C", {}, {{EDX, 1}}, "", {}},
    {"gp1_80_and_ah", {0x80, 0xe4, 0x0f}, {{EAX, 0xf500}}, "", {}, {{EAX, 0x0500}}, "", {}},
    {"gp1_80_sub", {0x80, 0xeb, 0x01}, {{EBX, 0}}, "", {}, {{EBX, 0xff}}, "CS", {}},
    {"gp1_80_xor", {0x80, 0xf3, 0xff}, {{EBX, 0x0f}}, "", {}, {{EBX, 0xf0}}, "S", {}},
    {"gp1_80_cmp_memory_unchanged", {0x80, 0x38, 0x05}, {{EAX, 0x2000}}, "", {{0x2000, 5, 4}}, {}, "Z", {{0x2000, 5, 4}}},
    {"gp1_81_add", {0x81, 0xc3, 0x01, 0, 0, 0}, {{EBX, 0xffffffff}}, "", {}, {{EBX, 0}}, "CZ", {}},
    {"gp1_81_or", {0x81, 0xcb, 0, 0, 0, 0x80}, {{EBX, 1}}, "", {}, {{EBX, 0x80000001}}, "S", {}},
    {"gp1_81_adc", {0x81, 0xd3, 1, 0, 0, 0}, {{EBX, 1}}, "C", {}, {{EBX, 3}}, "", {}},
    {"gp1_81_sbb", {0x81, 0xdb, 1, 0, 0, 0}, {{EBX, 1}}, "C", {}, {{EBX, 0xffffffff}}, "CS", {}},
    {"gp1_81_and", {0x81, 0xe3, 0xff, 0, 0, 0}, {{EBX, 0x1234}}, "", {}, {{EBX, 0x34}}, "", {}},
    {"gp1_81_sub", {0x81, 0xeb, 0x34, 0x12, 0, 0}, {{EBX, 0x1234}}, "", {}, {{EBX, 0}}, "Z", {}},
    {"gp1_81_xor", {0x81, 0xf3, 0xff, 0xff, 0xff, 0xff}, {{EBX, 0}}, "", {}, {{EBX, 0xffffffff}}, "S", {}},
    {"gp1_81_cmp", {0x81, 0xfb, 0, 0, 0, 0x80}, {{EBX, 0}}, "", {}, {}, "CSO", {}},
    {"gp1_81_add_word_under_prefix", {0x66, 0x81, 0xc3, 0x01, 0x00}, {{EBX, 0x1234ffff}}, "", {}, {{EBX, 0x12340000}}, "CZ", {}},
    {"gp1_83_add_minus_one", {0x83, 0xc0, 0xff}, {{EAX, 5}}, "", {}, {{EAX, 4}}, "C", {}},
    {"gp1_83_or_minus_128", {0x83, 0xc9, 0x80}, {{ECX, 0}}, "", {}, {{ECX, 0xffffff80}}, "S", {}},
    {"gp1_83_adc_minus_one_plus_CF", {0x83, 0xd2, 0xff}, {{EDX, 5}}, "C", {}, {{EDX, 5}}, "C", {}},
    {"gp1_83_sbb", {0x83, 0xdb, 0x01}, {{EBX, 0}}, "", {}, {{EBX, 0xffffffff}}, "CS", {}},
    {"gp1_83_and_minus_16", {0x83, 0xe0, 0xf0}, {{EAX, 0x1234567f}}, "", {}, {{EAX, 0x12345670}}, "", {}},
    {"gp1_83_sub", {0x83, 0xe8, 0x01}, {{EAX, 0}}, "", {}, {{EAX, 0xffffffff}}, "CS", {}},
    {"gp1_83_xor_minus_one", {0x83, 0xf0, 0xff}, {{EAX, 0}}, "", {}, {{EAX, 0xffffffff}}, "S", {}},
    {"gp1_83_cmp_word_under_prefix", {0x66, 0x83, 0xf8, 0xff}, {{EAX, 0x1234ffff}}, "", {}, {}, "Z", {}},

    // Shifts and the rotate; they leave CF and OF alone.
    {"gp2_c0_shl_byte", {0xc0, 0xe0, 0x03}, {{EAX, 0x21}}, "CO", {}, {{EAX, 0x08}}, "CO", {}},
    {"gp2_c0_shr_byte_80_by_7", {0xc0, 0xe8, 0x07}, {{EAX, 0x80}}, "", {}, {{EAX, 0x01}}, "", {}},
    {"gp2_c0_sar_byte_80_by_7", {0xc0, 0xf8, 0x07}, {{EAX, 0x80}}, "", {}, {{EAX, 0xff}}, "S", {}},
    {"gp2_c0_rol_byte_by_9_rotates_by_1", {0xc0, 0xc0, 0x09}, {{EAX, 0x81}}, "", {}, {{EAX, 0x03}}, "", {}},
    {"gp2_c1_sar_dword", {0xc1, 0xf8, 0x04}, {{EAX, 0x80000000}}, "", {}, {{EAX, 0xf8000000}}, "S", {}},
    {"gp2_c1_shr_dword", {0xc1, 0xe8, 0x1f}, {{EAX, 0x80000000}}, "", {}, {{EAX, 1}}, "", {}},
    {"gp2_c1_rol_dword_by_4", {0xc1, 0xc0, 0x04}, {{EAX, 0x80000001}}, "", {}, {{EAX, 0x18}}, "", {}},
    {"gp2_c1_rol_by_0_sets_ZF_from_value", {0xc1, 0xc0, 0x00}, {{EAX, 0}}, "", {}, {}, "Z", {}},
    {"gp2_c1_rol_word_by_17_rotates_by_1", {0x66, 0xc1, 0xc0, 0x11}, {{EAX, 0x12348001}}, "", {}, {{EAX, 0x12340003}}, "", {}},
    {"gp2_d0_shl_byte_by_1", {0xd0, 0xe0}, {{EAX, 0x40}}, "", {}, {{EAX, 0x80}}, "S", {}},
    {"gp2_d0_rol_byte_81_by_1", {0xd0, 0xc0}, {{EAX, 0x81}}, "", {}, {{EAX, 0x03}}, "", {}},
    {"gp2_d1_shr_dword_by_1", {0xd1, 0xe8}, {{EAX, 3}}, "", {}, {{EAX, 1}}, "", {}},
    {"gp2_d1_sar_memory_by_1", {0xd1, 0x3b}, {{EBX, 0x2000}}, "", {{0x2000, 0xfffffffe, 4}}, {}, "S", {{0x2000, 0xffffffff, 4}}},
    {"gp2_d2_shr_byte_by_cl", {0xd2, 0xe8}, {{EAX, 0xf0}, {ECX, 4}}, "", {}, {{EAX, 0x0f}}, "", {}},
    {"gp2_d2_shl_byte_out_of_width_is_zero", {0xd2, 0xe0}, {{EAX, 0x81}, {ECX, 8}}, "", {}, {{EAX, 0}}, "Z", {}},
    {"gp2_d3_shl_by_33_shifts_by_1", {0xd3, 0xe0}, {{EAX, 1}, {ECX, 33}}, "", {}, {{EAX, 2}}, "", {}},
    {"gp2_d3_shl_by_0_sets_SF_from_value", {0xd3, 0xe0}, {{EAX, 0x80000000}, {ECX, 0}}, "", {}, {}, "S", {}},
    {"gp2_d3_sar_by_cl", {0xd3, 0xf8}, {{EAX, 0xffffff00}, {ECX, 4}}, "", {}, {{EAX, 0xfffffff0}}, "S", {}},
    {"gp2_d3_rol_by_cl", {0xd3, 0xc0}, {{EAX, 0x12345678}, {ECX, 8}}, "", {}, {{EAX, 0x34567812}}, "", {}},

    // setcc into a byte register or memory.
    {"seto", {0x0f, 0x90, 0xc0}, {{EAX, 0}}, "O", {}, {{EAX, 1}}, "O", {}},
    {"setno", {0x0f, 0x91, 0xc0}, {{EAX, 0}}, "O", {}, {{EAX, 0}}, "O", {}},
    {"setb", {0x0f, 0x92, 0xc0}, {{EAX, 0}}, "C", {}, {{EAX, 1}}, "C", {}},
    {"setae", {0x0f, 0x93, 0xc0}, {{EAX, 0xff}}, "C", {}, {{EAX, 0}}, "C", {}},
    {"sete_to_memory", {0x0f, 0x94, 0x00}, {{EAX, 0x2000}}, "Z", {{0x2000, 0xaaaaaaaa, 4}}, {}, "Z", {{0x2000, 0xaaaaaa01, 4}}},
    {"setne_ZF_clear_is_1", {0x0f, 0x95, 0xc0}, {{EAX, 0x12345600}}, "", {}, {{EAX, 0x12345601}}, "", {}},
    {"setne_ZF_set_is_0", {0x0f, 0x95, 0xc0}, {{EAX, 0x123456ff}}, "Z", {}, {{EAX, 0x12345600}}, "Z", {}},
    {"setbe_on_CF", {0x0f, 0x96, 0xc0}, {{EAX, 0}}, "C", {}, {{EAX, 1}}, "C", {}},
    {"seta_on_ZF", {0x0f, 0x97, 0xc0}, {{EAX, 0xff}}, "Z", {}, {{EAX, 0}}, "Z", {}},
    {"sets_into_ah", {0x0f, 0x98, 0xc4}, {{EAX, 0}}, "S", {}, {{EAX, 0x100}}, "S", {}},
    {"setns", {0x0f, 0x99, 0xc0}, {{EAX, 0}}, "", {}, {{EAX, 1}}, "", {}},
    {"setl", {0x0f, 0x9c, 0xc0}, {{EAX, 0}}, "S", {}, {{EAX, 1}}, "S", {}},
    {"setge_SF_equals_OF", {0x0f, 0x9d, 0xc0}, {{EAX, 0}}, "SO", {}, {{EAX, 1}}, "SO", {}},
    {"setle_on_ZF", {0x0f, 0x9e, 0xc0}, {{EAX, 0}}, "Z", {}, {{EAX, 1}}, "Z", {}},
    {"setg_ZF_clear_SF_equals_OF", {0x0f, 0x9f, 0xc0}, {{EAX, 0}}, "SO", {}, {{EAX, 1}}, "SO", {}},
    {"setg_ZF_set_is_0", {0x0f, 0x9f, 0xc0}, {{EAX, 0xff}}, "Z", {}, {{EAX, 0}}, "Z", {}},
    {"setg_SF_not_OF_is_0", {0x0f, 0x9f, 0xc0}, {{EAX, 0xff}}, "S", {}, {{EAX, 0}}, "S", {}},

    // Moves.
    {"mov_rm8_r8_into_ah", {0x88, 0xc4}, {{EAX, 0x12345678}}, "", {}, {{EAX, 0x12347878}}, "", {}},
    {"mov_rm32_r32_to_memory", {0x89, 0x01}, {{EAX, 0x1234}, {ECX, 0x2000}}, "", {}, {}, "", {{0x2000, 0x1234, 4}}},
    {"mov_rm16_r16_under_prefix_stores_two_bytes", {0x66, 0x89, 0x01}, {{EAX, 0x12345678}, {ECX, 0x2000}}, "", {{0x2000, 0xaaaaaaaa, 4}}, {}, "", {{0x2000, 0xaaaa5678, 4}}},
    {"mov_r8_rm8_into_ah_from_memory", {0x8a, 0x23}, {{EAX, 0}, {EBX, 0x2000}}, "", {{0x2000, 0x99, 4}}, {{EAX, 0x9900}}, "", {}},
    {"mov_r32_rm32_address_wraps", {0x8b, 0x43, 0x08}, {{EBX, 0xfffffffc}}, "", {{0x4, 0x55667788, 4}}, {{EAX, 0x55667788}}, "", {}},
    {"mov_r32_rm32_sib_disp32_no_base_no_index", {0x8b, 0x04, 0x25, 0x00, 0x20, 0, 0}, {}, "", {{0x2000, 0xfeedface, 4}}, {{EAX, 0xfeedface}}, "", {}},
    {"mov_r32_rm32_ebp_disp8_80_subtracts_128", {0x8b, 0x45, 0x80}, {{EBP, 0x2080}}, "", {{0x2000, 0x31415926, 4}}, {{EAX, 0x31415926}}, "", {}},
    {"mov_r32_rm32_sib_base_5_mod_1_is_ebp", {0x8b, 0x44, 0x1d, 0x04}, {{EBP, 0x1ff0}, {EBX, 0xc}}, "", {{0x2000, 0x27182818, 4}}, {{EAX, 0x27182818}}, "", {}},
    {"mov_r32_rm32_sib_no_base_scaled_index", {0x8b, 0x04, 0x9d, 0x00, 0x20, 0, 0}, {{EBX, 2}}, "", {{0x2008, 0x16180339, 4}}, {{EAX, 0x16180339}}, "", {}},
    {"mov_r32_rm32_base_disp32", {0x8b, 0x8e, 0x00, 0x01, 0x00, 0x00}, {{ESI, 0x1f00}}, "", {{0x2000, 0x14142135, 4}}, {{ECX, 0x14142135}}, "", {}},
    {"mov_r16_rm16_under_prefix", {0x66, 0x8b, 0x03}, {{EAX, 0x12345678}, {EBX, 0x2000}}, "", {{0x2000, 0xaaaabbbb, 4}}, {{EAX, 0x1234bbbb}}, "", {}},
    {"mov_al_moffs", {0xa0, 0x00, 0x20, 0, 0}, {{EAX, 0x12345678}}, "", {{0x2000, 0x9a, 4}}, {{EAX, 0x1234569a}}, "", {}},
    {"mov_eax_moffs", {0xa1, 0x00, 0x20, 0, 0}, {}, "", {{0x2000, 0x89abcdef, 4}}, {{EAX, 0x89abcdef}}, "", {}},
    {"mov_ax_moffs_under_prefix_reads_4_byte_address", {0x66, 0xa1, 0x00, 0x20, 0, 0}, {{EAX, 0x12345678}}, "", {{0x2000, 0x89abcdef, 4}}, {{EAX, 0x1234cdef}}, "", {}},
    {"mov_moffs_al", {0xa2, 0x00, 0x20, 0, 0}, {{EAX, 0x12345678}}, "", {{0x2000, 0xaaaaaaaa, 4}}, {}, "", {{0x2000, 0xaaaaaa78, 4}}},
    {"mov_moffs_eax", {0xa3, 0x00, 0x20, 0, 0}, {{EAX, 0x12345678}}, "", {}, {}, "", {{0x2000, 0x12345678, 4}}},
    {"mov_ah_imm8", {0xb4, 0x7f}, {{EAX, 0x12345678}}, "", {}, {{EAX, 0x12347f78}}, "", {}},
    {"mov_bl_imm8", {0xb3, 0x12}, {{EBX, 0xffffffff}}, "", {}, {{EBX, 0xffffff12}}, "", {}},
    {"mov_edi_imm32", {0xbf, 0x78, 0x56, 0x34, 0x12}, {}, "", {}, {{EDI, 0x12345678}}, "", {}},
    {"mov_ax_imm16_under_prefix_consumes_4_bytes", {0x66, 0xb8, 0x34, 0x12}, {{EAX, 0xffffffff}}, "", {}, {{EAX, 0xffff1234}}, "", {}},
    {"mov_ax_imm16_under_two_prefixes_consumes_5_bytes", {0x66, 0x66, 0xb8, 0x34, 0x12}, {{EAX, 0xffffffff}}, "", {}, {{EAX, 0xffff1234}}, "", {}},
    {"mov_rm8_imm8", {0xc6, 0x00, 0x5a}, {{EAX, 0x2000}}, "", {{0x2000, 0xaaaaaaaa, 4}}, {}, "", {{0x2000, 0xaaaaaa5a, 4}}},
    {"mov_rm32_imm32_after_disp8", {0xc7, 0x40, 0x04, 0x78, 0x56, 0x34, 0x12}, {{EAX, 0x2000}}, "", {}, {}, "", {{0x2004, 0x12345678, 4}}},
    {"mov_rm16_imm16_under_prefix", {0x66, 0xc7, 0x00, 0x34, 0x12}, {{EAX, 0x2000}}, "", {{0x2000, 0xaaaaaaaa, 4}}, {}, "", {{0x2000, 0xaaaa1234, 4}}},
    {"movzx_byte_80", {0x0f, 0xb6, 0xc3}, {{EBX, 0x80}}, "", {}, {{EAX, 0x80}}, "", {}},
    {"movzx_word_from_memory", {0x0f, 0xb7, 0x03}, {{EBX, 0x2000}}, "", {{0x2000, 0xffff8000, 4}}, {{EAX, 0x8000}}, "", {}},
    {"movzx_byte_under_prefix_writes_ax", {0x66, 0x0f, 0xb6, 0xc3}, {{EAX, 0x12345678}, {EBX, 0x80}}, "", {}, {{EAX, 0x12340080}}, "", {}},
    {"movsx_byte_80", {0x0f, 0xbe, 0xc3}, {{EBX, 0x80}}, "", {}, {{EAX, 0xffffff80}}, "", {}},
    {"movsx_word_8000", {0x0f, 0xbf, 0xc3}, {{EBX, 0x8000}}, "", {}, {{EAX, 0xffff8000}}, "", {}},
    {"movsx_byte_under_prefix_writes_ax", {0x66, 0x0f, 0xbe, 0xc3}, {{EAX, 0x12345678}, {EBX, 0x80}}, "", {}, {{EAX, 0x1234ff80}}, "", {}},
    {"lea_base_index_disp_reads_no_memory", {0x8d, 0x44, 0x98, 0x08}, {{EAX, 0x10000000}, {EBX, 3}}, "", {}, {{EAX, 0x10000014}}, "", {}},
    {"movs_byte_forward", {0xa4}, {{ESI, 0x2000}, {EDI, 0x3000}}, "", {{0x2000, 0x44332211, 4}}, {{ESI, 0x2001}, {EDI, 0x3001}}, "", {{0x3000, 0x11, 4}}},
    {"movs_byte_backward_with_DF", {0xa4}, {{ESI, 0x2000}, {EDI, 0x3000}}, "D", {{0x2000, 0x44332211, 4}}, {{ESI, 0x1fff}, {EDI, 0x2fff}}, "D", {{0x3000, 0x11, 4}}},
    {"movs_dword", {0xa5}, {{ESI, 0x2000}, {EDI, 0x3000}}, "", {{0x2000, 0x44332211, 4}}, {{ESI, 0x2004}, {EDI, 0x3004}}, "", {{0x3000, 0x44332211, 4}}},
    {"movs_word_under_prefix", {0x66, 0xa5}, {{ESI, 0x2000}, {EDI, 0x3000}}, "", {{0x2000, 0x44332211, 4}}, {{ESI, 0x2002}, {EDI, 0x3002}}, "", {{0x3000, 0x2211, 4}}},
    {"cltd_negative", {0x99}, {{EAX, 0x80000000}}, "", {}, {{EDX, 0xffffffff}}, "", {}},
    {"cltd_positive", {0x99}, {{EAX, 0x7fffffff}}, "", {}, {{EDX, 0}}, "", {}},
    {"cwd_under_prefix_keeps_upper_edx", {0x66, 0x99}, {{EAX, 0x8000}, {EDX, 0x12345678}}, "", {}, {{EDX, 0x1234ffff}}, "", {}},
    {"nop", {0x90}, {}, "CZSOD", {}, {}, "CZSOD", {}},

    // Control transfer.
    {"jo_taken", {0x70, 0x10}, {}, "O", {}, {}, "O", {}, TARGET8},
    {"jno_not_taken", {0x71, 0x10}, {}, "O", {}, {}, "O", {}},
    {"jb_taken", {0x72, 0x10}, {}, "C", {}, {}, "C", {}, TARGET8},
    {"jnb_taken", {0x73, 0x10}, {}, "", {}, {}, "", {}, TARGET8},
    {"je_minus_2_jumps_to_itself", {0x74, 0xfe}, {}, "Z", {}, {}, "Z", {}, CODE},
    {"je_disp_0_taken_continues_next", {0x74, 0x00}, {}, "Z", {}, {}, "Z", {}},
    {"je_disp_0_not_taken_continues_next", {0x74, 0x00}, {}, "", {}, {}, "", {}},
    {"jne_not_taken", {0x75, 0x10}, {}, "Z", {}, {}, "Z", {}},
    {"jbe_taken_on_ZF", {0x76, 0x10}, {}, "Z", {}, {}, "Z", {}, TARGET8},
    {"ja_not_taken_on_CF", {0x77, 0x10}, {}, "C", {}, {}, "C", {}},
    {"js_taken", {0x78, 0x10}, {}, "S", {}, {}, "S", {}, TARGET8},
    {"jns_not_taken", {0x79, 0x10}, {}, "S", {}, {}, "S", {}},
    {"jl_taken", {0x7c, 0x10}, {}, "S", {}, {}, "S", {}, TARGET8},
    {"jge_taken_SF_equals_OF", {0x7d, 0x10}, {}, "SO", {}, {}, "SO", {}, TARGET8},
    {"jle_taken_on_ZF", {0x7e, 0x10}, {}, "Z", {}, {}, "Z", {}, TARGET8},
    {"jg_not_taken_SF_not_OF", {0x7f, 0x10}, {}, "S", {}, {}, "S", {}},
    {"jg_taken", {0x7f, 0x10}, {}, "", {}, {}, "", {}, TARGET8},
    {"jcc_rel32_je_taken", {0x0f, 0x84, 0x10, 0, 0, 0}, {}, "Z", {}, {}, "Z", {}, CODE + 6 + 0x10},
    {"jcc_rel32_jne_not_taken", {0x0f, 0x85, 0x10, 0, 0, 0}, {}, "Z", {}, {}, "Z", {}},
    {"jcc_rel32_jl_backward", {0x0f, 0x8c, 0xfa, 0xff, 0xff, 0xff}, {}, "O", {}, {}, "O", {}, CODE},
    {"jcc_rel32_jo_taken", {0x0f, 0x80, 0x00, 0x01, 0, 0}, {}, "O", {}, {}, "O", {}, CODE + 6 + 0x100},
    {"jcc_rel32_jbe_not_taken", {0x0f, 0x86, 0x10, 0, 0, 0}, {}, "", {}, {}, "", {}},
    {"jecxz_taken_when_ecx_is_zero", {0xe3, 0x10}, {{ECX, 0}}, "C", {}, {}, "C", {}, TARGET8},
    {"jecxz_ignores_CF_when_ecx_is_not_zero", {0xe3, 0x10}, {{ECX, 1}}, "", {}, {}, "", {}},
    {"jmp_rel8_to_itself", {0xeb, 0xfe}, {}, "", {}, {}, "", {}, CODE},
    {"jmp_rel8_backward_128", {0xeb, 0x80}, {}, "", {}, {}, "", {}, CODE + 2 - 128},
    {"jmp_rel32_backward", {0xe9, 0xfb, 0xff, 0xff, 0xff}, {}, "", {}, {}, "", {}, CODE},
    {"jmp_far_goes_to_the_offset", {0xea, 0x00, 0x30, 0x10, 0x00, 0x08, 0x00}, {}, "", {}, {}, "", {}, 0x103000},
    {"gp5_jmp_register", {0xff, 0xe0}, {{EAX, 0x100100}}, "", {}, {}, "", {}, 0x100100},
    {"gp5_jmp_memory", {0xff, 0x28}, {{EAX, 0x2000}}, "", {{0x2000, 0x100200, 4}}, {}, "", {}, 0x100200},
    {"gp5_jmp_register_under_prefix_is_16_bit", {0x66, 0xff, 0xe0}, {{EAX, 0x12340100}}, "", {}, {}, "", {}, 0x100},
    {"call_rel32_pushes_next_address", {0xe8, 0x10, 0, 0, 0}, {}, "", {}, {{ESP, STACK_TOP - 4}}, "", {{STACK_TOP - 4, CODE + 5, 4}}, CODE + 5 + 0x10},
    {"call_far_pointer_is_a_near_call_past_the_selector", {0x9a, 0x00, 0x30, 0x10, 0x00, 0x08, 0x00}, {}, "", {}, {{ESP, STACK_TOP - 4}}, "", {{STACK_TOP - 4, CODE + 7, 4}}, 0x103000},
    {"gp5_call_register", {0xff, 0xd0}, {{EAX, 0x100100}}, "", {}, {{ESP, STACK_TOP - 4}}, "", {{STACK_TOP - 4, CODE + 2, 4}}, 0x100100},
    {"gp5_call_far_memory_uses_first_four_bytes", {0xff, 0x18}, {{EAX, 0x2000}}, "", {{0x2000, 0x100200, 4}, {0x2004, 0x0008, 4}}, {{ESP, STACK_TOP - 4}}, "", {{STACK_TOP - 4, CODE + 2, 4}}, 0x100200},
    {"gp5_call_register_under_prefix_pushes_4_bytes", {0x66, 0xff, 0xd0}, {{EAX, 0x12340100}}, "", {}, {{ESP, STACK_TOP - 4}}, "", {{STACK_TOP - 4, CODE + 3, 4}}, 0x100},
    {"ret", {0xc3}, {}, "", {{STACK_TOP, 0x100100, 4}}, {{ESP, STACK_TOP + 4}}, "", {}, 0x100100},
    {"ret_imm16_releases_bytes", {0xc2, 0x08, 0x00}, {}, "", {{STACK_TOP, 0x100100, 4}}, {{ESP, STACK_TOP + 12}}, "", {}, 0x100100},
    {"ret_far_imm16_is_a_near_return", {0xca, 0x04, 0x00}, {}, "", {{STACK_TOP, 0x100100, 4}}, {{ESP, STACK_TOP + 8}}, "", {}, 0x100100},
    {"ret_far_is_a_near_return", {0xcb}, {}, "", {{STACK_TOP, 0x100100, 4}}, {{ESP, STACK_TOP + 4}}, "", {}, 0x100100},
};

class Instruction : public testing::TestWithParam<Case> {};

TEST_P(Instruction, Executes) {
  const Case &c = GetParam();
  reset_machine(c.code);
  for (const Reg &r : c.regs_in) cpu.gpr[r.index]._32 = r.value;
  set_flags(c.flags_in);
  for (const Mem &m : c.mem_in) vaddr_write(m.addr, m.value, m.len);

  uint32_t expected[8];
  for (int i = 0; i < 8; i++) expected[i] = cpu.gpr[i]._32;
  for (const Reg &r : c.regs_out) expected[r.index] = r.value;

  cpu_exec(1);

  EXPECT_EQ(quix_state.load(), STOP);
  for (int i = 0; i < 8; i++) EXPECT_EQ(cpu.gpr[i]._32, expected[i]) << "register " << i;
  EXPECT_EQ(flags(), c.flags_out);
  for (const Mem &m : c.mem_out) EXPECT_EQ(vaddr_read(m.addr, m.len), m.value) << "memory at " << m.addr;
  uint32_t eip = c.eip_out >= 0 ? (uint32_t)c.eip_out : CODE + (uint32_t)c.code.size();
  EXPECT_EQ(cpu.eip, eip);
  EXPECT_FALSE(decoding.jump_taken);
  EXPECT_FALSE(decoding.operand_size_16);
}

INSTANTIATE_TEST_SUITE_P(Cpu, Instruction, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case> &info) { return info.param.name; });

// in and out reach the port space; no device owns these ports here.
struct PortCase {
  const char *name;
  std::vector<uint8_t> code;
  std::vector<Reg> regs_in;
  uint16_t port;
  uint32_t port_in;
  std::vector<Reg> regs_out;
  uint32_t port_out; // the four bytes at the port afterwards
};

const PortCase port_cases[] = {
    {"out_imm8_port_al", {0xe6, 0x80}, {{EAX, 0x1234565a}}, 0x80, 0, {}, 0x5a},
    {"out_imm8_port_eax", {0xe7, 0x80}, {{EAX, 0x11223344}}, 0x80, 0, {}, 0x11223344},
    {"out_imm8_port_ax_under_prefix", {0x66, 0xe7, 0x80}, {{EAX, 0x11223344}}, 0x80, 0, {}, 0x3344},
    {"out_dx_port_al", {0xee}, {{EAX, 0x5a}, {EDX, 0xffff1234}}, 0x1234, 0, {}, 0x5a},
    {"out_dx_port_eax", {0xef}, {{EAX, 0x11223344}, {EDX, 0x1234}}, 0x1234, 0, {}, 0x11223344},
    {"in_imm8_port_al_keeps_upper_eax", {0xe4, 0x80}, {{EAX, 0xaaaaaaaa}}, 0x80, 0x11223344, {{EAX, 0xaaaaaa44}}, 0x11223344},
    {"in_imm8_port_eax", {0xe5, 0x80}, {}, 0x80, 0x11223344, {{EAX, 0x11223344}}, 0x11223344},
    {"in_imm8_port_ax_under_prefix", {0x66, 0xe5, 0x80}, {{EAX, 0xaaaaaaaa}}, 0x80, 0x11223344, {{EAX, 0xaaaa3344}}, 0x11223344},
    {"in_dx_port_al", {0xec}, {{EAX, 0}, {EDX, 0xffff1234}}, 0x1234, 0x11223344, {{EAX, 0x44}}, 0x11223344},
    {"in_dx_port_eax", {0xed}, {{EDX, 0x1234}}, 0x1234, 0x11223344, {{EAX, 0x11223344}}, 0x11223344},
};

void PrintTo(const PortCase &c, std::ostream *os) { *os << c.name; }

class PortInstruction : public testing::TestWithParam<PortCase> {};

TEST_P(PortInstruction, Executes) {
  const PortCase &c = GetParam();
  reset_machine(c.code);
  for (const Reg &r : c.regs_in) cpu.gpr[r.index]._32 = r.value;
  pio_write_common<4>(c.port, c.port_in);
  uint32_t expected[8];
  for (int i = 0; i < 8; i++) expected[i] = cpu.gpr[i]._32;
  for (const Reg &r : c.regs_out) expected[r.index] = r.value;

  cpu_exec(1);

  for (int i = 0; i < 8; i++) EXPECT_EQ(cpu.gpr[i]._32, expected[i]) << "register " << i;
  EXPECT_EQ(pio_read_common<4>(c.port), c.port_out);
  EXPECT_EQ(cpu.eip, CODE + c.code.size());
}

INSTANTIATE_TEST_SUITE_P(Cpu, PortInstruction, testing::ValuesIn(port_cases),
                         [](const testing::TestParamInfo<PortCase> &info) { return info.param.name; });

} // namespace
