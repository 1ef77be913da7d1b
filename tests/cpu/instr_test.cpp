// One instruction per case: bytes at 0x100000, registers, flags and memory
// in; every register, the flags, the listed memory and eip compared after a
// single cpu_exec(1). Registers a case does not name keep their baseline.
//
// This file is built into three test programs, one per way the loop runs a
// row (tests/cpu/CMakeLists.txt): quix-headless's steps, quix's steps with
// the frame-buffer window mapped, and quix's out-of-line steps, which the
// loop takes while a window has a callback. In each, the rows run under
// 0x66 through the tables as well: a case of a byte-wide row runs again with
// the prefix in front and the same expected values, and every row whose
// behaviour the prefix changes has cases of its own that start with 0x66.
//
// The q86 cases run under the q86 model; those whose rows run the same
// helpers in both models run under the i386 model as well. The i386 model's
// own cases (i386_cases.h) compare every flag the i386 defines.
#include "machine.h"

#include "i386_cases.h"
#include "row_stops.h"

#include "device/mmio.h"
#include "device/port-io.h"
#include "difftest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace {

// The steps this program's loop must run through under the model, and the
// window it runs with: in quix the frame buffer is mapped below the code,
// data and stack, so every access takes the window test.
#if QUIX_INSTR_CALLBACK_WINDOW
template <Model M> const step_fun *path_steps() { return model_steps<M>::table.data(); }
#else
// The result is the address of the first step, which run_one and run_at compare with loop_steps().
// Equality of that address shows which step array the loop would take, so the array itself has to
// be returned, not a copy of it.
template <Model M> const step_fun *path_steps() { return model_steps<M>::inlined.data(); }
#endif
// Turns the run-time model into the template argument. A Model other than i386 gives the q86
// steps.
const step_fun *path_steps(Model m) { return m == Model::i386 ? path_steps<Model::i386>() : path_steps<Model::q86>(); }
#if QUIX_DISPLAY
// Counts callback calls since it was last set to 0. run_one expects 0 after each instruction, so a
// test that touches the window on purpose has to reset it before it ends, or later tests in the
// same process fail.
int window_accesses = 0;
#if QUIX_INSTR_CALLBACK_WINDOW
// The arguments do not matter here: any call at all means that an access landed in the window.
void count_window_access(unsigned int, int, bool) { window_accesses++; }
constexpr mmio_callback_t window_callback = count_window_access;
#else
// Without a callback the window is still mapped, so accesses keep taking the window test, while
// the loop may stay on its inlined steps. The counter stays 0 in this build.
constexpr mmio_callback_t window_callback = nullptr;
#endif
// The mapping is made in SetUp, not in a constructor, so it happens when the test run starts and
// not during static initialization. It covers 0xa0000 to 0xa0fff and holds for the whole program,
// not for one test.
struct Window : testing::Environment {
  void SetUp() override { add_mmio_map(0xa0000, 0x1000, window_callback); }
};
// Registration happens while statics are initialized, before the tests run. GoogleTest takes
// ownership of the object, so it must not be deleted here.
testing::Environment *const window = testing::AddGlobalTestEnvironment(new Window);
#endif

// One instruction through the loop, on the path of this program.
void run_one() {
  // Checked before the step runs: the expected values are the same on all paths, so a loop that
  // took the wrong steps would otherwise pass unnoticed. A failure returns from run_one without
  // running the instruction, but not from its caller.
  ASSERT_EQ(loop_steps(), path_steps(cpu_model));
  cpu_exec(1);
#if QUIX_DISPLAY
  // The cases use addresses outside 0xa0000 to 0xa0fff, so a nonzero count means an address was
  // computed wrongly or sent to the window by mistake.
  EXPECT_EQ(window_accesses, 0) << "no case touches the window";
#endif
}

// The model for one case; q86 again afterwards.
struct ModelScope {
  // The object has to live through run_one, which reads cpu_model to choose the steps it expects.
  // The earlier model is not saved, so scopes cannot be nested: leaving an inner one sets q86,
  // whatever the outer one asked for.
  explicit ModelScope(Model m) { cpu_model = m; }
  ~ModelScope() { cpu_model = Model::q86; }
};

// The names of generated cases (a deque keeps them in place).
std::deque<std::string> names;

// With the code at 0x100000 this is 0x100012. It is 64 bits wide because eip_out uses -1 for
// "falls through to the next instruction", which no 32-bit eip can then be mistaken for.
constexpr int64_t TARGET8 = CODE + 2 + 0x10; // a two-byte jump with displacement 0x10

// The fields are name, bytes, registers in, flags in, memory in, registers out, flags out, memory
// out, then optionally eip, number of steps and kind of end. Flags are compared as a string, so
// the letters must stand in the order C Z S O D. They are the q86 model's results: 0x80 + 0x80 in
// AL gives 0 but expects "CS" without Z. Rows of two bytes starting with 0x70 to 0x7f also become
// 32-bit jumps in all_cases, and byte-wide rows run again with 0x66.
constexpr CaseRow cases[] = {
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
    {"gp1_83_cmp_minus_one", {0x83, 0xf8, 0xff}, {{EAX, 0xffffffff}}, "", {}, {}, "Z", {}},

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

    // The prefix on rows not generated below (generate_cases).
    {"test_rm16_r16_under_prefix", {0x66, 0x85, 0xd8}, {{EAX, 0x12348000}, {EBX, 0x56788000}}, "CO", {}, {}, "S", {}},
    {"test_ax_imm16_under_prefix", {0x66, 0xa9, 0x00, 0x80}, {{EAX, 0x12348000}}, "", {}, {}, "S", {}},
    {"gp3_test_imm16_under_prefix", {0x66, 0xf7, 0xc3, 0x00, 0x80}, {{EBX, 0x00008000}}, "", {}, {}, "S", {}},
    {"gp3_not_word_under_prefix", {0x66, 0xf7, 0xd3}, {{EBX, 0x0f0f0f0f}}, "", {}, {{EBX, 0x0f0ff0f0}}, "", {}},
    {"gp3_neg_word_under_prefix", {0x66, 0xf7, 0xdb}, {{EBX, 0x12340001}}, "", {}, {{EBX, 0x1234ffff}}, "CS", {}},
    {"gp5_inc_word_in_memory_under_prefix", {0x66, 0xff, 0x00}, {{EAX, 0x2000}}, "", {{0x2000, 0x1234ffff, 4}}, {}, "Z", {{0x2000, 0x12340000, 4}}},
    {"gp5_dec_word_register_under_prefix", {0x66, 0xff, 0xcb}, {{EBX, 0x12340000}}, "", {}, {{EBX, 0x1234ffff}}, "S", {}},
    {"gp5_call_far_register_under_prefix", {0x66, 0xff, 0xd8}, {{EAX, 0x12340100}}, "", {}, {{ESP, STACK_TOP - 4}}, "", {{STACK_TOP - 4, CODE + 3, 4}}, 0x100},
    {"gp5_jmp_far_register_under_prefix", {0x66, 0xff, 0xe8}, {{EAX, 0x12340100}}, "", {}, {}, "", {}, 0x100},
    {"gp5_push_rm16_under_prefix", {0x66, 0xff, 0x30}, {{EAX, 0x2000}}, "", {{0x2000, 0xabcdef01, 4}, {STACK_TOP - 4, 0xaaaaaaaa, 4}}, {{ESP, STACK_TOP - 2}}, "", {{STACK_TOP - 4, 0xef01aaaa, 4}}},
    {"pop_rm16_under_prefix", {0x66, 0x8f, 0x00}, {{EAX, 0x2000}}, "", {{STACK_TOP, 0xcafef00d, 4}, {0x2000, 0xaaaaaaaa, 4}}, {{ESP, STACK_TOP + 2}}, "", {{0x2000, 0xaaaaf00d, 4}}},
    {"lea_under_prefix_writes_the_low_half", {0x66, 0x8d, 0x44, 0x98, 0x08}, {{EAX, 0x1000fff0}, {EBX, 3}}, "", {}, {{EAX, 0x10000004}}, "", {}},
    {"mov_moffs_ax_under_prefix", {0x66, 0xa3, 0x00, 0x20, 0, 0}, {{EAX, 0x12345678}}, "", {{0x2000, 0xaaaaaaaa, 4}}, {}, "", {{0x2000, 0xaaaa5678, 4}}},
    {"movs_byte_under_prefix_still_moves_a_byte", {0x66, 0xa4}, {{ESI, 0x2000}, {EDI, 0x3000}}, "", {{0x2000, 0x44332211, 4}}, {{ESI, 0x2001}, {EDI, 0x3001}}, "", {{0x3000, 0x11, 4}}},
    {"movzx_word_under_prefix_is_a_word_move", {0x66, 0x0f, 0xb7, 0xc3}, {{EAX, 0x12345678}, {EBX, 0x87658000}}, "", {}, {{EAX, 0x12348000}}, "", {}},
    {"movsx_word_under_prefix_is_a_word_move", {0x66, 0x0f, 0xbf, 0xc3}, {{EAX, 0x12345678}, {EBX, 0x87658000}}, "", {}, {{EAX, 0x12348000}}, "", {}},
    {"nop_under_prefix", {0x66, 0x90}, {}, "CZSOD", {}, {}, "CZSOD", {}},
    {"jmp_far_under_prefix_takes_a_16_bit_offset", {0x66, 0xea, 0x00, 0x30, 0x10, 0x00, 0x08, 0x00}, {}, "", {}, {}, "", {}, 0x3000},

    // The trap ends the run after itself (exec_test.cpp has its reports).
    {"trap_ends_the_run", {0xd6}, {{EAX, 0}}, "", {}, {}, "", {}, -1, 1, End::trap},
    {"trap_under_prefix_ends_the_run", {0x66, 0xd6}, {{EAX, 1}}, "", {}, {}, "", {}, -1, 1, End::trap},
};

// Gives lower-case digits without "0x", so that the result can be part of a test name: 0xd1
// becomes "d1".
std::string hex(unsigned v) {
  // A 32-bit value needs at most 8 digits and the terminator, so 16 bytes are enough.
  char b[16];
  std::snprintf(b, sizeof b, "%x", v);
  return b;
}

// Cases built from one rule per family, so that every row of the family runs:
// each register of the register-numbered rows, each row and width of the ALU
// operations and of the shifts, the 32-bit forms of the conditional jumps.
std::vector<Case> generate_cases() {
  std::vector<Case> out;
  // Appends one case. Leaving out eip means that execution continues after the instruction, and
  // the step count and kind of end keep the defaults of Case.
  auto add = [&](std::string name, std::vector<uint8_t> code, std::vector<Reg> in, const char *fin,
                 std::vector<Mem> min, std::vector<Reg> regs, const char *fout, std::vector<Mem> mout,
                 int64_t eip = -1) {
    // The case keeps a bare pointer to the characters, so the string has to be stored before its
    // pointer is taken and must not move later. Appending to a deque leaves its elements in place;
    // a vector would move them when it grows and leave earlier names dangling.
    names.push_back(name);
    out.push_back({names.back().c_str(), code, in, fin, min, regs, fout, mout, eip});
  };
  // The order is the register number of the encoding, which is also the index into cpu.gpr. The
  // same r can therefore be added to the opcode and used as the register of the expected values.
  const char *reg32[8] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
  for (uint8_t r = 0; r < 8; r++) {
    std::string n = reg32[r];
    // 0xffff + 1 = 0x10000 tells the widths apart: the 32-bit form carries into the upper half and
    // sets no flag, while a 16-bit increment would give zero.
    add("inc_" + n, {uint8_t(0x40 + r)}, {{r, 0xffff}}, "", {}, {{r, 0x10000}}, "", {});
    // Here AX wraps from 0xffff to 0 and the upper half 0x1234 has to stay. Z is expected but not
    // C, since inc leaves the carry as it was.
    add("inc_" + n + "_under_prefix", {0x66, uint8_t(0x40 + r)}, {{r, 0x1234ffff}}, "", {}, {{r, 0x12340000}}, "Z", {});
    // The borrow has to leave the low half: 0x10000 - 1 = 0xffff. A 16-bit decrement would give
    // 0x1ffff and set S.
    add("dec_" + n, {uint8_t(0x48 + r)}, {{r, 0x10000}}, "", {}, {{r, 0xffff}}, "", {});
    // The counterpart for 16 bits: the low half goes from 0 to 0xffff, which sets S, and the upper
    // half 0x1234 does not take part in the borrow.
    add("dec_" + n + "_under_prefix", {0x66, uint8_t(0x48 + r)}, {{r, 0x12340000}}, "", {}, {{r, 0x1234ffff}}, "S", {});
    // esp starts at STACK_TOP in these cases, so its value does not come from baseline_regs. push
    // esp stores the value from before the decrement.
    uint32_t value = r == ESP ? STACK_TOP : baseline_regs[r];
    add("push_" + n + "_baseline", {uint8_t(0x50 + r)}, {}, "", {}, {{ESP, STACK_TOP - 4}}, "", {{STACK_TOP - 4, value, 4}});
    // The two bytes go to STACK_TOP - 2, which is the upper half of the dword at STACK_TOP - 4.
    // The filler 0xaaaa below must survive. A value of 0x12345678 therefore reads back as
    // 0x5678aaaa; the shift drops the upper half of the register.
    add("push_" + n + "_under_prefix_baseline", {0x66, uint8_t(0x50 + r)}, {}, "", {{STACK_TOP - 4, 0xaaaaaaaa, 4}}, {{ESP, STACK_TOP - 2}}, "", {{STACK_TOP - 4, (value << 16) | 0xaaaa, 4}});
    // pop esp takes the popped value, its low half under the prefix.
    std::vector<Reg> popped = {{ESP, STACK_TOP + 4}, {r, 0x11223344}};
    // Two bytes are popped, so esp moves by 2 and the low half becomes 0x3344, the first two bytes
    // in memory of 0x11223344. The upper half keeps its baseline.
    std::vector<Reg> popped16 = {{ESP, STACK_TOP + 2}, {r, (baseline_regs[r] & 0xffff0000) | 0x3344}};
    // For esp both effects meet in one register. The pop first moves esp by 2, then the popped
    // word replaces the low half, so the upper half comes from STACK_TOP + 2 and not from
    // baseline_regs.
    if (r == ESP) popped16 = {{ESP, ((STACK_TOP + 2) & 0xffff0000) | 0x3344}};
    // When r is esp, popped names esp twice. run_case applies the entries in order, so the later
    // one, the popped value, is what is expected.
    add("pop_" + n + "_11223344", {uint8_t(0x58 + r)}, {}, "", {{STACK_TOP, 0x11223344, 4}}, popped, "", {});
    add("pop_" + n + "_under_prefix", {0x66, uint8_t(0x58 + r)}, {}, "", {{STACK_TOP, 0x11223344, 4}}, popped16, "", {});
    // Index 4..7 of the byte registers is the high byte of 0..3.
    int low = r & 3, shift = r < 4 ? 0 : 8;
    // Clears one byte of the full register and puts 0x5a there. For r = 5 that is ecx with shift
    // 8: the mask is 0xff00 and the new byte is 0x5a00, while the other three bytes keep their
    // baseline.
    uint32_t byte_out = (baseline_regs[low] & ~(0xffu << shift)) | (0x5au << shift);
    // The case is named by number because for r = 4 to 7 the byte register is not part of the
    // 32-bit register called n. r is promoted to int here, so the digit is printed and not a
    // character.
    add("mov_r8_" + std::to_string(r) + "_imm8", {uint8_t(0xb0 + r), 0x5a}, {}, "", {}, {{low, byte_out}}, "", {});
    // The immediate is stored with its lowest byte first, so 78 56 34 12 loads 0x12345678.
    add("mov_" + n + "_imm32_12345678", {uint8_t(0xb8 + r), 0x78, 0x56, 0x34, 0x12}, {}, "", {}, {{r, 0x12345678}}, "", {});
    // The prefix shortens the immediate to two bytes as well. If four were still consumed, eip
    // would end two bytes too far, which run_case checks against the length of the code.
    add("mov_" + n + "_imm16_under_prefix", {0x66, uint8_t(0xb8 + r), 0x34, 0x12}, {}, "", {}, {{r, (baseline_regs[r] & 0xffff0000) | 0x1234}}, "", {});
  }

  // One 16-bit example per ALU operation, run as r/m16 op= r16, r16 op=
  // r/m16, AX op= imm16 and through group 1 with a word and a byte
  // immediate (each b is a sign-extended byte).
  struct Alu {
    const char *name;
    // The left and right operands, 16 bits each. The cases put them into the low halves of eax and
    // ebx, or b into the immediate.
    uint32_t a, b;
    const char *flags_in;
    // What AX holds afterwards. For cmp, which writes nothing, it equals a.
    uint32_t r;
    const char *flags_out;
  };
  // The position of an entry is its operation number: it gives the opcode base 8 * k and the reg
  // field of group 1, so the order must not change. For example adc computes 0x7ffe + 1 + carry =
  // 0x8000, which sets S and O, and sbb computes 0 - 1 - carry = 0xfffe, which sets C and S.
  const Alu alu16[8] = {
      {"add", 0xfff0, 0x0010, "", 0x0000, "CZ"},   {"or", 0x0001, 0xff80, "CO", 0xff81, "S"},
      {"adc", 0x7ffe, 0x0001, "C", 0x8000, "SO"},  {"sbb", 0x0000, 0x0001, "C", 0xfffe, "CS"},
      {"and", 0x8f0f, 0xff80, "CO", 0x8f00, "S"},  {"sub", 0x8000, 0x0001, "", 0x7fff, "S"},
      {"xor", 0x007f, 0x007f, "", 0x0000, "Z"},    {"cmp", 0x0001, 0x0002, "", 0x0001, "CS"},
  };
  for (uint8_t k = 0; k < 8; k++) {
    const Alu &o = alu16[k];
    // For k = 5 the base is 0x28, and adding 1, 3 and 5 gives the three sub rows 0x29, 0x2b and
    // 0x2d. b fits in 16 bits, so lo and hi hold it completely and are emitted in that order.
    uint8_t base = 8 * k, lo = o.b & 0xff, hi = o.b >> 8;
    // The upper halves are filled with different nonzero patterns, so that an operation at 32 bits
    // shows up: it would change the upper half of eax or carry into it.
    std::vector<Reg> in = {{EAX, 0x12340000 | o.a}, {EBX, 0x56780000 | o.b}};
    // One expectation serves all five forms, because each is encoded with AX as its left operand.
    std::vector<Reg> res = {{EAX, 0x12340000 | o.r}};
    std::string n = std::string(o.name) + "_word_under_prefix_";
    // ModR/M 0xd8 is register form with reg = ebx and rm = eax. In this row rm is the destination,
    // so it computes AX op= BX.
    add(n + "rm16_r16", {0x66, uint8_t(base + 1), 0xd8}, in, o.flags_in, {}, res, o.flags_out, {});
    // The roles are swapped in this row: reg is the destination, so ModR/M 0xc3 (reg = eax, rm =
    // ebx) again computes AX op= BX.
    add(n + "r16_rm16", {0x66, uint8_t(base + 3), 0xc3}, in, o.flags_in, {}, res, o.flags_out, {});
    add(n + "ax_imm16", {0x66, uint8_t(base + 5), lo, hi}, in, o.flags_in, {}, res, o.flags_out, {});
    // The shift binds before the or, so the byte is register form with reg = k and rm = eax. k = 7
    // gives 0xf8, which selects cmp.
    add("gp1_81_" + n + "imm16", {0x66, 0x81, uint8_t(0xc0 | k << 3), lo, hi}, in, o.flags_in, {}, res, o.flags_out, {});
    // A single immediate byte is emitted and has to be widened to 16 bits: 0x80 becomes 0xff80,
    // which is the whole of b for "or" and "and". An operand with another upper byte, such as
    // 0x1280, could not share this table.
    add("gp1_83_" + n + "imm8", {0x66, 0x83, uint8_t(0xc0 | k << 3), lo}, in, o.flags_in, {}, res, o.flags_out, {});
  }

  // Each shift and the rotate by 1 at each width, through the count-1, CL
  // and immediate rows; CF and OF stay as they were.
  struct Shift {
    // The value for the reg field of ModR/M, which selects the operation within the shift group.
    uint8_t entry;
    const char *name;
    uint32_t a[3], r[3]; // width 1, 2, 4
    // One string serves the three widths because the operands are the same bit pattern moved to
    // the top of each width, so sign and zero come out alike.
    const char *flags_out;
  };
  // All cases start with C and O set, and both letters must still be there. rol by 1 moves the top
  // bit round to the bottom (0x81 becomes 0x03), shl moves a bit into the sign (0x40 to 0x80,
  // hence S), shr clears the sign, and sar repeats it (0x80 to 0xc0).
  const Shift shifts[4] = {
      {0, "rol", {0x81, 0x8001, 0x80000001}, {0x03, 0x0003, 0x00000003}, "CO"},
      {4, "shl", {0x40, 0x4000, 0x40000000}, {0x80, 0x8000, 0x80000000}, "CSO"},
      {5, "shr", {0x80, 0x8000, 0x80000000}, {0x40, 0x4000, 0x40000000}, "CO"},
      {7, "sar", {0x80, 0x8000, 0x80000000}, {0xc0, 0xc000, 0xc0000000}, "CSO"},
  };
  for (const Shift &s : shifts) {
    // Register form with rm = eax. For sar, entry 7, this gives 0xf8.
    uint8_t modrm = 0xc0 | s.entry << 3;
    for (int w = 0; w < 3; w++) {
      bool byte = w == 0;
      // The part of eax above the operand, which has to survive. At four bytes no such part is
      // left, so it is 0.
      uint32_t keep = w == 0 ? 0x12345600 : w == 1 ? 0x12340000 : 0;
      // The word width shares its opcodes with the dword width and differs by the prefix alone.
      std::vector<uint8_t> prefix = w == 1 ? std::vector<uint8_t>{0x66} : std::vector<uint8_t>{};
      // ecx is 1 so that the row that counts by CL shifts by 1 too. The other two rows get the
      // same count from the opcode or from the immediate, so one expectation fits all three.
      std::vector<Reg> in = {{EAX, keep | s.a[w]}, {ECX, 1}}, res = {{EAX, keep | s.r[w]}};
      std::string n = "gp2_" + std::string(s.name) + (w == 0 ? "_byte" : w == 1 ? "_word_under_prefix" : "_dword");
      // In each pair the even opcode is the byte form and the odd one the word or dword form. The
      // last row carries its count as an extra byte after ModR/M.
      std::vector<std::vector<uint8_t>> rows = {{uint8_t(byte ? 0xd0 : 0xd1), modrm},
                                                {uint8_t(byte ? 0xd2 : 0xd3), modrm},
                                                {uint8_t(byte ? 0xc0 : 0xc1), modrm, 1}};
      // Taken by value because the prefix is inserted into it; the entries of rows stay as they
      // are.
      for (std::vector<uint8_t> code : rows) {
        code.insert(code.begin(), prefix.begin(), prefix.end());
        // The opcode sits behind the prefix, if there is one. Putting it into the name keeps the
        // three rows of a width apart, as in gp2_shl_word_under_prefix_by_1_d1.
        add(n + "_by_1_" + hex(code[prefix.size()]), code, in, "CO", {}, res, s.flags_out, {});
      }
    }
  }
  return out;
}

// The hand-written cases, then the generated ones.
std::vector<Case> all_cases() {
  std::vector<Case> out = to_cases(cases);
  for (const Case &c : generate_cases()) out.push_back(c);
  // The 32-bit forms of the conditional jumps: the same conditions, a
  // displacement of four bytes.
  for (const CaseRow &row : cases) {
    Case c = to_case(row);
    // Picks the short conditional jumps without a prefix. The size is tested first, so code[1]
    // exists below, and cases of the two-byte opcodes, which start with 0x0f, are passed over.
    if (c.code.size() != 2 || c.code[0] < 0x70 || c.code[0] > 0x7f) continue;
    // Flags, registers and memory carry over unchanged; name, bytes and target are replaced below.
    Case j = c;
    names.push_back(std::string(c.name) + "_rel32");
    j.name = names.back().c_str();
    // The cast to int8_t extends the sign: 0xfe becomes -2 and is then written as fe ff ff ff.
    // Without it the jump would go 254 bytes forward.
    int32_t displacement = (int8_t)c.code[1];
    // The low four bits are the condition in both encodings, so 0x74 becomes 0x0f 0x84.
    j.code = {0x0f, uint8_t(0x80 + (c.code[0] & 0xf))};
    // The displacement is stored with its lowest byte first. The conversion to unsigned makes the
    // shifts bring in zeros.
    for (int i = 0; i < 4; i++) j.code.push_back(uint8_t((uint32_t)displacement >> (8 * i)));
    // The displacement counts from the end of the instruction, which is now six bytes long instead
    // of two. A target of 0x100012 moves to 0x100016, and the jump by -2 that went to 0x100000 now
    // goes to 0x100004. A case that is not taken keeps -1, and run_case works out its eip from the
    // new length.
    if (j.eip_out >= 0) j.eip_out += 4;
    out.push_back(j);
  }
  return out;
}

// The flags of the i386 model's cases as its EFLAGS word, and back.
struct FlagBit {
  char letter;
  uint32_t bit;
};
// The order of this table is the order in which flag_letters writes the letters, so two words with
// the same flags give the same string.
constexpr FlagBit flag_bits[] = {{'C', 1u << 0},  {'P', 1u << 2},  {'A', 1u << 4}, {'Z', 1u << 6},
                                 {'S', 1u << 7},  {'O', 1u << 11}, {'D', 1u << 10}};
// The sum of the bits in flag_bits: 0x001 + 0x004 + 0x010 + 0x040 + 0x080 + 0x400 + 0x800. A flag
// added to the table has to be added here too, or run_case masks it away and does not compare it.
constexpr uint32_t ALL_FLAGS = 0xcd5;

uint32_t flag_word(const std::string &f) {
  // Bit 1 of EFLAGS is fixed at 1, so the word starts with it. "CZ" gives 0x43.
  uint32_t w = 2;
  // Letters may come in any order and may repeat. One that is not in the table is ignored without
  // a message.
  for (FlagBit b : flag_bits)
    if (f.find(b.letter) != std::string::npos) w |= b.bit;
  return w;
}

// The inverse of flag_word for the bits in the table; bit 1 and bits not listed there are dropped,
// so 0x43 gives "CZ". Comparing strings instead of words makes a failed test name the flags.
std::string flag_letters(uint32_t w) {
  std::string f;
  for (FlagBit b : flag_bits)
    if (w & b.bit) f += b.letter;
  return f;
}

// A case's flags: q86's five (C Z S O D), or every flag of the EFLAGS word,
// compared where the i386 defines it after the instruction.
enum class Flags { q86, i386 };

// Sets up the machine, notes what must stay the same, runs the steps, and compares. model chooses
// the helpers and kind chooses how flags are set and judged. The two are separate because shared
// cases run under the i386 model with the flags of the q86 table.
void run_case(const Case &c, Model model, Flags kind) {
  // Set before the run and held to the end of the function, so the model also goes back to q86
  // when an assertion below returns early.
  ModelScope scope(model);
  // The reset comes before the inputs of the case, which override its baseline.
  reset_machine(c.code);
  for (const Reg &r : c.regs_in) cpu.gpr[r.index]._32 = r.value;
  // The two kinds use different ways in: set_flags takes the letters, while the i386 cases need P
  // and A as well and go through a whole EFLAGS word.
  if (kind == Flags::q86) set_flags(c.flags_in);
  else set_eflags_word(flag_word(c.flags_in));
  // Written through the guest's own access path and after the reset, so that the case's bytes are
  // what the instruction finds.
  for (const Mem &m : c.mem_in) vaddr_write(m.addr, m.value, m.len);

  // Starts as a copy of the registers with the inputs already applied. A register that regs_out
  // does not list must therefore be unchanged, which catches stray writes.
  uint32_t expected[8];
  for (int i = 0; i < 8; i++) expected[i] = cpu.gpr[i]._32;
  // Read before the run: a case that expects the instruction count expects the value from before
  // its own step. The count is cut to 32 bits to fit a register.
  uint32_t instructions_run = (uint32_t)g_nr_guest_instr.load();
  // INSTRUCTIONS_RUN is a marker and stands for the count read above, so it cannot be used as an
  // ordinary expected value. A register listed twice takes the later entry.
  for (const Reg &r : c.regs_out) expected[r.index] = r.value == INSTRUCTIONS_RUN ? instructions_run : r.value;

  // A repeated string instruction stays on itself until its last element.
  for (int step = 0; step < c.steps; step++) {
    // Between two steps the run has to have stopped normally with eip still on the instruction.
    // The assertions leave run_case at once, since further steps would run whatever lies at a
    // wrong eip.
    if (step > 0) {
      ASSERT_EQ(quix_state.load(), STOP) << "before step " << step;
      ASSERT_EQ(cpu.eip, CODE) << "before step " << step;
    }
    run_one();
  }

  // A trap ends in END, a report in ABORT, and anything else has to stop in the ordinary way after
  // its step.
  EXPECT_EQ(quix_state.load(), c.end == End::trap ? END : c.end == End::report ? ABORT : STOP);
  for (int i = 0; i < 8; i++) EXPECT_EQ(cpu.gpr[i]._32, expected[i]) << "register " << i;
  if (kind == Flags::q86) {
    EXPECT_EQ(flags(), c.flags_out);
  } else {
    // The instruction at CODE decides which flags count. The rest are masked out of both sides, so
    // a case may give any value for a flag that the i386 leaves undefined.
    uint32_t defined = ALL_FLAGS & ~difftest_undefined_flags(CODE);
    EXPECT_EQ(flag_letters(eflags_word() & defined), flag_letters(flag_word(c.flags_out) & defined))
        << "the flags the i386 defines here: " << flag_letters(defined);
  }
  // Each entry reads back exactly its own length. To show that neighbouring bytes were left alone,
  // a case has to list a wider range than the instruction writes, as the cases with 0xaaaaaaaa do.
  for (const Mem &m : c.mem_out) EXPECT_EQ(vaddr_read(m.addr, m.len), m.value) << "memory at " << m.addr;
  // The test is for >= 0 because 0 would be a valid target. With -1 the address is the end of the
  // bytes, so the check also covers how many bytes the decoder consumed.
  uint32_t eip = c.eip_out >= 0 ? (uint32_t)c.eip_out : CODE + (uint32_t)c.code.size();
  EXPECT_EQ(cpu.eip, eip);
  // A taken jump and the operand size belong to a single instruction. Both marks have to be clear
  // again after it, so that they do not carry over into the next one.
  EXPECT_FALSE(decoding.jump_taken);
  EXPECT_FALSE(decoding.operand_size_16);
}

// The row that an instruction's bytes select, and the prefix rows and the
// escape they pass through on the way.
struct Row {
  bool prefixed;
  unsigned opcode;  // 0x100 | b on the 0x0f page
  int group_entry;  // the ModR/M reg field for a group row, else -1
  // Gives std::set its order. Each field takes part, so the same opcode with and without the
  // prefix, or with another group entry, counts as a different row.
  bool operator<(const Row &o) const {
    return std::tie(prefixed, opcode, group_entry) < std::tie(o.prefixed, o.opcode, o.group_entry);
  }
};

template <Model M> std::vector<Row> rows_of(const std::vector<uint8_t> &code) {
  namespace e = EHelperImpl;
  // In the order of the bytes. For 66 0f b6 c3 the result is 0x66 without prefix, then 0x0f and
  // 0x1b6, both with the prefix.
  std::vector<Row> rows;
  bool prefixed = false;
  size_t i = 0;
  for (;;) {
    // at() throws when the bytes end too early, so a case with an incomplete instruction fails
    // loudly instead of reading past the vector.
    unsigned opcode = code.at(i++);
    helper_fun execute = opcode_table<M>[opcode].execute;
    // Prefix rows are recognized by their helper and not by a list of opcodes, so the walk follows
    // the table of the model.
    if (execute == e::operand_size<M> || execute == e::repeat || execute == e::lock) {
      rows.push_back({prefixed, opcode, -1});
      // Updated after the row is stored: the first 0x66 is a row without a prefix, a second one is
      // a row under it. That is how a case with two prefixes covers row 0x66 under 0x66. Repeat
      // and lock prefixes do not set the mark.
      prefixed = prefixed || opcode == 0x66;
      continue;
    }
    // The escape byte has a row of its own as well. The byte after it is looked up in the second
    // half of the table, at 0x100 and up.
    if (opcode == 0x0f) {
      rows.push_back({prefixed, opcode, -1});
      opcode = 0x100 | code.at(i++);
    }
    // The ModR/M byte is looked at and not consumed, since nothing after it is needed. For 0xd8
    // the reg field is (0xd8 >> 3) & 7 = 3. Rows without a group table do not touch the byte,
    // which they may not have.
    int entry = group_table_of<M>(opcode_table<M>[opcode].execute) ? (code.at(i) >> 3) & 7 : -1;
    rows.push_back({prefixed, opcode, entry});
    return rows;
  }
}

// back() is valid because rows_of stores a row just before it returns.
template <Model M> Row row_of(const std::vector<uint8_t> &code) { return rows_of<M>(code).back(); }

// The table entry that runs a row: the group entry for a group row.
template <Model M> const OpcodeEntry &entry_of(const Row &r) {
  const OpcodeEntry &row = opcode_table<M>[r.opcode];
  // The group table belongs to the execute helper of the row, so it has to be looked up again
  // here; group_entry alone does not tell which group is meant.
  return r.group_entry >= 0 ? group_table_of<M>(row.execute)[r.group_entry] : row;
}

// Byte-wide rows whose helpers still read the operand size.
const std::set<unsigned> prefix_matters_at_width_1 = {0x6a, 0x1b6, 0x1be};

template <Model M> bool runs_again_under_prefix(const std::vector<uint8_t> &code) {
  // The width is that of the opcode row, also for a group. A case that already has the prefix is
  // left out, so no case gets a second one added.
  Row r = row_of<M>(code);
  return !r.prefixed && opcode_table<M>[r.opcode].width == 1 && !prefix_matters_at_width_1.count(r.opcode);
}

// A relative jump at operand size 16 cuts eip to 16 bits in the i386 model.
template <Model M> bool is_relative_jump(const std::vector<uint8_t> &code) {
  // Recognized by the decode helper, which covers short and long jumps and relative calls in one
  // test, as far as the model decodes them with it.
  return opcode_table<M>[row_of<M>(code).opcode].decode == DHelperImpl::J;
}

// The cases of byte-wide rows with 0x66 in front: the same values, eip one
// byte further (the target of a relative jump too, which the i386 model
// then cuts to 16 bits), except after a report, which leaves eip on the
// instruction.
template <Model M, class C> std::vector<C> under_prefix(const std::vector<C> &cases) {
  std::vector<C> out;
  for (const C &c : cases) {
    // Asked about the original bytes, before the prefix goes in; afterwards the row would count as
    // prefixed and be rejected.
    if (!runs_again_under_prefix<M>(c.code)) continue;
    C p = c;
    p.code.insert(p.code.begin(), 0x66);
    // A PortCase has no eip_out and no end, so this part must not even be compiled for it. An
    // ordinary if would not build.
    if constexpr (std::is_same_v<C, Case>) {
      // A case with -1 needs no change, because run_case adds the length of the code, which has
      // grown by one already.
      if (p.eip_out >= 0 && p.end != End::report) {
        p.eip_out++;
        // In the q86 model the target 0x100012 becomes 0x100013; in the i386 model it is then cut
        // to 0x0013.
        if (M == Model::i386 && is_relative_jump<M>(c.code)) p.eip_out &= 0xffff;
      }
    }
    // The copy keeps its name pointer, so both versions have the same case name. They are told
    // apart by the name of the suite instantiation.
    out.push_back(p);
  }
  return out;
}

// Whether the models run the bytes' row with the same helpers.
bool same_in_both_models(const std::vector<uint8_t> &code) {
  // The bytes are split by the q86 table, and the resulting row number is then looked up in both
  // models.
  Row r = row_of<Model::q86>(code);
  const OpcodeEntry &q = entry_of<Model::q86>(r), &i = entry_of<Model::i386>(r);
  // The helpers are compared by address, so a helper built separately for each model counts as
  // different. The decode helper of the opcode row is compared in addition to the entry's, since
  // for a group the two are separate table entries.
  return opcode_table<Model::q86>[r.opcode].decode == opcode_table<Model::i386>[r.opcode].decode &&
         q.decode == i.decode && q.execute == i.execute;
}

// These lists are built during static initialization, in the order of their definitions. They use
// names and prefix_matters_at_width_1 from above and one another, so none may move above what it
// is built from.
const std::vector<Case> instruction_cases = all_cases();
// Not part of the list above, so that a case and its copy with the prefix, which share a name, do
// not meet in one suite.
const std::vector<Case> prefixed_instruction_cases = under_prefix<Model::q86>(instruction_cases);

// The q86 cases that run under the i386 model too: their rows' helpers are
// the same, but for the relative jumps under 0x66, which the i386 model
// cuts to 16 bits.
std::vector<Case> shared(const std::vector<Case> &cases) {
  std::vector<Case> out;
  // Relative jumps are dropped only when they have the prefix: their helpers may be the same, but
  // the expected eip in the list is the uncut one of q86.
  for (const Case &c : cases)
    if (same_in_both_models(c.code) && !(row_of<Model::q86>(c.code).prefixed && is_relative_jump<Model::q86>(c.code)))
      out.push_back(c);
  return out;
}

const std::vector<Case> shared_cases = shared(instruction_cases);
// Filters the list that already has the prefix in front, so the rows are judged as they will run.
const std::vector<Case> prefixed_shared_cases = shared(prefixed_instruction_cases);
const std::vector<Case> i386_own_cases = to_cases(i386_cases);
// Uses the i386 table for the widths, and cuts the targets of relative jumps to 16 bits.
const std::vector<Case> prefixed_i386_own_cases = under_prefix<Model::i386>(i386_own_cases);

// GoogleTest needs names of letters, digits and underscores that are unique within an
// instantiation. Two cases with one name in the same list stop the program at startup.
std::string case_name(const testing::TestParamInfo<Case> &info) { return info.param.name; }

class Instruction : public testing::TestWithParam<Case> {};

TEST_P(Instruction, Executes) { run_case(GetParam(), Model::q86, Flags::q86); }

// Each entry becomes a test of its own, so a failing assertion in one case does not keep the
// others from running.
INSTANTIATE_TEST_SUITE_P(Cpu, Instruction, testing::ValuesIn(instruction_cases), case_name);
// A second instantiation of the same fixture. Its different prefix keeps the repeated case names
// apart.
INSTANTIATE_TEST_SUITE_P(CpuUnderPrefix, Instruction, testing::ValuesIn(prefixed_instruction_cases), case_name);

class SharedInstruction : public testing::TestWithParam<Case> {};

// The expected flags come from the q86 table, so the comparison is of the five q86 letters
// although the i386 model runs.
TEST_P(SharedInstruction, ExecutesUnderTheI386Model) { run_case(GetParam(), Model::i386, Flags::q86); }

INSTANTIATE_TEST_SUITE_P(Cpu, SharedInstruction, testing::ValuesIn(shared_cases), case_name);
INSTANTIATE_TEST_SUITE_P(CpuUnderPrefix, SharedInstruction, testing::ValuesIn(prefixed_shared_cases), case_name);

class I386Instruction : public testing::TestWithParam<Case> {};

// Compares P and A too, with the flags that the i386 leaves undefined masked out for each
// instruction.
TEST_P(I386Instruction, Executes) { run_case(GetParam(), Model::i386, Flags::i386); }

INSTANTIATE_TEST_SUITE_P(Cpu, I386Instruction, testing::ValuesIn(i386_own_cases), case_name);
INSTANTIATE_TEST_SUITE_P(CpuUnderPrefix, I386Instruction, testing::ValuesIn(prefixed_i386_own_cases), case_name);

// in and out reach the port space; no device owns these ports here. Both
// models run them alike.
struct PortCase {
  const char *name;
  // under_prefix and add_codes reach this member by its name in Case and PortCase alike, so it
  // must be called the same in both.
  std::vector<uint8_t> code;
  std::vector<Reg> regs_in;
  // Where the test puts port_in and reads port_out. The code names the port on its own, by its
  // immediate byte or by DX.
  uint16_t port;
  // The four bytes put at the port before the step, so that an in has a known value and an out a
  // known background.
  uint32_t port_in;
  std::vector<Reg> regs_out;
  uint32_t port_out; // the four bytes at the port afterwards
};

// The port is filled and read back four bytes wide, so the width of an access shows. Writing AL =
// 0x5a over 0 must leave 0x5a, and AX from 0x11223344 must leave 0x3344. An in of one byte takes
// 0x44 and keeps the rest of eax. edx = 0xffff1234 shows that DX alone gives the port.
const std::vector<PortCase> port_cases = {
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
    {"in_dx_port_ax_under_prefix", {0x66, 0xed}, {{EAX, 0xaaaaaaaa}, {EDX, 0x1234}}, 0x1234, 0x11223344, {{EAX, 0xaaaa3344}}, 0x11223344},
    {"out_dx_port_ax_under_prefix", {0x66, 0xef}, {{EAX, 0x11223344}, {EDX, 0x1234}}, 0x1234, 0, {}, 0x3344},
};

// Built with the q86 table and run under both models. The choice by row applies here too: word and
// dword rows are skipped and have their own entries above.
const std::vector<PortCase> prefixed_port_cases = under_prefix<Model::q86>(port_cases);

// GoogleTest finds this by the type of its argument and prints the name in place of a dump of the
// bytes.
void PrintTo(const PortCase &c, std::ostream *os) { *os << c.name; }

class PortInstruction : public testing::TestWithParam<PortCase> {};

TEST_P(PortInstruction, Executes) {
  const PortCase &c = GetParam();
  for (Model model : {Model::q86, Model::i386}) {
    // Both models run inside one test, so a failure message needs the model's name to be of use.
    SCOPED_TRACE(model_name(model));
    ModelScope scope(model);
    // Each model gets a fresh machine; otherwise the second would start from the registers and eip
    // that the first left behind.
    reset_machine(c.code);
    for (const Reg &r : c.regs_in) cpu.gpr[r.index]._32 = r.value;
    // Written for each run, also when it is 0, because the port space would otherwise still hold
    // what the previous run put there.
    pio_write_common<4>(c.port, c.port_in);
    uint32_t expected[8];
    for (int i = 0; i < 8; i++) expected[i] = cpu.gpr[i]._32;
    for (const Reg &r : c.regs_out) expected[r.index] = r.value;

    run_one();

    for (int i = 0; i < 8; i++) EXPECT_EQ(cpu.gpr[i]._32, expected[i]) << "register " << i;
    // For an in this shows that reading did not change the port, for an out that no byte beyond
    // the operand was written.
    EXPECT_EQ(pio_read_common<4>(c.port), c.port_out);
    // Measured by the length of the code, so the copies with the prefix need no value of their
    // own.
    EXPECT_EQ(cpu.eip, CODE + c.code.size());
  }
}

// case_name takes a Case, so the port cases need their own function for the name.
INSTANTIATE_TEST_SUITE_P(Cpu, PortInstruction, testing::ValuesIn(port_cases),
                         [](const testing::TestParamInfo<PortCase> &info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(CpuUnderPrefix, PortInstruction, testing::ValuesIn(prefixed_port_cases),
                         [](const testing::TestParamInfo<PortCase> &info) { return info.param.name; });

// Every row and group entry of the model that is not invalid has a case,
// with and without 0x66 in front: the cases above, and for the rows that
// stop the program, the cases of fatal_test.cpp and exec_test.cpp
// (row_stops.h). A row left out would run on no path.
template <Model M> void expect_a_case_for_every_row(const std::vector<std::vector<uint8_t>> &codes) {
  std::set<Row> seen;
  // All rows on the way are entered, not just the last, so that prefixes and the escape byte count
  // as having run.
  for (const std::vector<uint8_t> &code : codes)
    for (const Row &r : rows_of<M>(code)) seen.insert(r);
  // For the stops only the final row is entered. The prefix rows in front of it have to be covered
  // by ordinary cases.
  for (const RowStop &s : row_stops())
    if (s.model == M) seen.insert(row_of<M>(s.code));
  for (const RowThrow &t : row_throws())
    if (t.model == M) seen.insert(row_of<M>(t.code));
  // 0 to 0xff are the one-byte opcodes and 0x100 to 0x1ff the 0x0f page, the same numbering as
  // Row::opcode.
  for (unsigned op = 0; op < 512; op++) {
    const OpcodeEntry &row = opcode_table<M>[op];
    if (row.execute == EHelperImpl::inv) continue;
    const OpcodeEntry *group = group_table_of<M>(row.execute);
    // For a group the loop runs over entries 0 to 7. For a plain row it runs once with -1, which
    // is the value rows_of stores for it.
    for (int entry = group ? 0 : -1; entry < (group ? 8 : 0); entry++) {
      // A group may have holes: such an entry is skipped on its own while the rest of the group
      // still needs cases.
      if (group && group[entry].execute == EHelperImpl::inv) continue;
      // The check does not stop at a gap, so one run lists all rows that have no case.
      for (bool prefixed : {false, true})
        EXPECT_TRUE(seen.count({prefixed, op, entry}))
            << model_name(M) << " row 0x" << std::hex << op << (entry >= 0 ? " /" + std::to_string(entry) : "")
            << (prefixed ? " under 0x66" : "") << " has no case";
    }
  }
}

// A template so that it takes lists of Case and of PortCase; it needs nothing but the code member.
template <class C> void add_codes(std::vector<std::vector<uint8_t>> &codes, const std::vector<C> &cases) {
  for (const C &c : cases) codes.push_back(c.code);
}

TEST(InstructionTable, EveryRowOfEveryModelRunsWithAndWithoutThePrefix) {
  // One list for each model, because the same bytes can select different helpers there.
  std::vector<std::vector<uint8_t>> q86, i386;
  for (const std::vector<Case> *cases : {&instruction_cases, &prefixed_instruction_cases}) add_codes(q86, *cases);
  // These lists have to match the suites instantiated above for the i386 model. A list that is
  // named here but no longer run would make its rows look covered.
  for (const std::vector<Case> *cases : {&shared_cases, &prefixed_shared_cases, &i386_own_cases, &prefixed_i386_own_cases})
    add_codes(i386, *cases);
  // The port cases run under both models inside their test, so their bytes count for both.
  for (auto *codes : {&q86, &i386}) {
    add_codes(*codes, port_cases);
    add_codes(*codes, prefixed_port_cases);
  }
  expect_a_case_for_every_row<Model::q86>(q86);
  expect_a_case_for_every_row<Model::i386>(i386);
}

// A report or a fatal stop raised inside a step sees in decoding what the
// out-of-line path, which works on decoding itself, leaves there: the
// instruction's opcode, widths and operands as decoded so far, and at a
// fatal stop the fetch position (after a report the loop moves it on). Fatal
// stops are caught as exceptions; each instruction is the first after
// decoding is cleared, so fields it has not reached read zero on both.
struct fatal_stop {};
// Used as quix_fatal_hook. The exception leaves the step at the point of the stop and passes up
// through the loop to record_at_stop, so decoding and quix_state stay as the stop saw them.
[[noreturn]] void throw_fatal_stop() { throw fatal_stop{}; }

struct StopCase {
  const char *name;
  std::vector<uint8_t> code;
  std::vector<Reg> regs_in;
  int state_out; // ABORT after a report; a fatal stop leaves the run RUNNING
};

// Memory stops use operands that cross an end: a dword at 0x07fffffe runs over the top, and ebx =
// 0x07fffffd plus 4 starts at 0x08000001. For the pushes and calls esp = 2 wraps to 0xfffffffe
// when 4 is subtracted. The last two cases are reports, which let the loop finish and set ABORT.
const StopCase stop_cases[] = {
    {"mov_r32_rm32_past_the_end_of_memory", {0x8b, 0x05, 0xfe, 0xff, 0xff, 0x07}, {}, RUNNING},
    {"add_rm32_r32_past_the_end_of_memory", {0x01, 0x4b, 0x04}, {{EBX, 0x07fffffd}}, RUNNING},
    {"imul_r32_rm32_imm8_past_the_end", {0x6b, 0x05, 0xfe, 0xff, 0xff, 0x07, 0x03}, {}, RUNNING},
    {"push_imm8_below_address_0", {0x6a, 0x05}, {{ESP, 2}}, RUNNING},
    {"call_rel32_below_address_0", {0xe8, 0x10, 0, 0, 0}, {{ESP, 2}}, RUNNING},
    {"call_rm32_below_address_0", {0xff, 0xd0}, {{EAX, 0x100000}, {ESP, 2}}, RUNNING},
    {"pop_rm32_past_the_end_of_memory", {0x8f, 0x05, 0, 0, 0, 0x09}, {{ESP, 0x200000}}, RUNNING},
    {"leave_frame_past_the_end_of_memory", {0xc9}, {{EBP, 0x07fffffe}}, RUNNING},
    {"ret_past_the_end_of_memory", {0xc3}, {{ESP, 0x07fffffe}}, RUNNING},
    {"jp_rel8_has_no_parity_flag", {0x7a, 0x10}, {}, RUNNING},
    {"jp_rel32_has_no_parity_flag", {0x0f, 0x8a, 0x10, 0, 0, 0}, {}, RUNNING},
    {"setp_has_no_parity_flag", {0x0f, 0x9a, 0xc0}, {}, RUNNING},
    {"pusha_is_a_stub", {0x60}, {}, RUNNING},
    {"lea_register_form_is_invalid", {0x8d, 0xc1}, {}, ABORT},
    {"div_by_zero", {0xf7, 0xf1}, {{ECX, 0}}, ABORT},
};

// Makes a failed test print the case's name and not its raw bytes.
void PrintTo(const StopCase &c, std::ostream *os) { *os << c.name; }

// The record at the stop; the registers there go to *after when it is given.
DecodeInfo record_at_stop(const StopCase &c, bool out_of_line, CPU_state *after = nullptr) {
  reset_machine(c.code);
  for (const Reg &r : c.regs_in) cpu.gpr[r.index]._32 = r.value;
  // Has to come after the reset and directly before the run. Both paths then start from the same
  // zero record, and fields that the instruction did not reach can be compared as well.
  std::memset(&decoding, 0, sizeof decoding);
  // Set just for the run and taken away below, so that a fatal stop in another test is not turned
  // into an exception that nobody catches.
  quix_fatal_hook = throw_fatal_stop;
  try {
    if (out_of_line) {
      // Does by hand what the loop does around one instruction. Fetching starts at next_eip, so it
      // has to be set before dispatch.
      decoding.next_eip = cpu.eip;
      // Set before dispatch because a fatal stop leaves by exception and the state it leaves is
      // then compared with RUNNING.
      quix_state.store(RUNNING);
      // The fetch position is the field of the record itself, so at a stop the record shows how
      // far the bytes were read.
      dispatch<Model::q86>(&decoding.next_eip);
      // Reached with RUNNING when the instruction was not stopped. The state becomes STOP, which
      // matches no state_out, so a case that fails to stop is reported below.
      if (quix_state.load() == RUNNING) quix_state.store(STOP);
    } else {
      run_one();
    }
  } catch (fatal_stop) {
  }
  // Reached after a normal end and after the caught exception alike.
  quix_fatal_hook = nullptr;
  EXPECT_EQ(quix_state.load(), c.state_out) << (out_of_line ? "out of line" : "step");
  // The registers are copied at once, before a further run resets them.
  if (after) *after = cpu;
  return decoding;
}

// Compares two descriptions of one operand field by field; which names the operand in the message,
// since several are compared in each test.
void expect_same_operand(const Operand &step, const Operand &table, const char *which) {
  EXPECT_EQ(step.kind, table.kind) << which;
  EXPECT_EQ(step.width, table.width) << which;
  EXPECT_EQ(step.reg_index, table.reg_index) << which << " (index, address or immediate)";
  EXPECT_EQ(step.value, table.value) << which;
}

class StopInsideAStep : public testing::TestWithParam<StopCase> {};

TEST_P(StopInsideAStep, SeesTheRecordTheOutOfLinePathLeaves) {
  const StopCase &c = GetParam();
  // Both runs reset the machine and return a copy of the record, so the second does not disturb
  // the first.
  const DecodeInfo table = record_at_stop(c, true);
  const DecodeInfo step = record_at_stop(c, false);
  // The fetch position is compared just for fatal stops. After a report the loop goes on to move
  // it, which the out-of-line run here does not do.
  if (c.state_out == RUNNING) {
    EXPECT_EQ(step.next_eip, table.next_eip);
  }
  EXPECT_EQ(step.opcode, table.opcode);
  EXPECT_EQ(step.operand_size_16, table.operand_size_16);
  EXPECT_EQ(step.modrm_reg, table.modrm_reg);
  EXPECT_EQ(step.jump_target, table.jump_target);
  expect_same_operand(step.id_src, table.id_src, "id_src");
  expect_same_operand(step.id_dest, table.id_dest, "id_dest");
  // The steps give the second source a width only in the rows that decode it.
  if (opcode_table<Model::q86>[table.opcode].execute == EHelperImpl::imul3<Model::q86>)
    expect_same_operand(step.id_src2, table.id_src2, "id_src2");
}

// A stop inside an instruction finds it without effect: no helper changes a
// register before its last check that can stop it (under gdb the guest
// stops on the instruction and can run it again). A report leaves the
// general registers too; eip is the driver's to move after it.
TEST_P(StopInsideAStep, LeavesTheRegistersAsTheyWere) {
  const StopCase &c = GetParam();
  for (bool out_of_line : {true, false}) {
    SCOPED_TRACE(out_of_line ? "out of line" : "step");
    // record_at_stop repeats this same setup. It is done here first to have the registers as they
    // are at the start of that run.
    reset_machine(c.code);
    for (const Reg &r : c.regs_in) cpu.gpr[r.index]._32 = r.value;
    const CPU_state before = cpu;
    CPU_state after;
    record_at_stop(c, out_of_line, &after);
    for (int i = 0; i < 8; i++)
      EXPECT_EQ(after.gpr[i]._32, before.gpr[i]._32) << "register " << i;
    // eip too must still point at the instruction after a fatal stop, so that it can be run again.
    if (c.state_out == RUNNING) {
      EXPECT_EQ(after.eip, before.eip);
    }
  }
}

// Each case runs in both tests of the fixture: the comparison of the records and the check of the
// registers.
INSTANTIATE_TEST_SUITE_P(Cpu, StopInsideAStep, testing::ValuesIn(stop_cases),
                         [](const testing::TestParamInfo<StopCase> &info) { return info.param.name; });

} // namespace

// Where an instruction's bytes may run past the end of memory or lie in a
// window, the loop runs it through the tables and the bus sees every byte.
namespace {
// Like run_one, for an instruction that does not lie at CODE. It does not check the window
// counter, because some of its callers run code inside the window. The machine has to be reset
// before the call.
uint32_t run_at(uint32_t eip) {
  cpu.eip = eip;
  // EXPECT and not ASSERT, since GoogleTest's fatal assertions return without a value and cannot
  // stand in a function that returns one.
  EXPECT_EQ(loop_steps(), path_steps(cpu_model));
  cpu_exec(1);
  return cpu.eip;
}

TEST(CodeAtTheEdges, RunsInTheLastBytesOfMemory) {
  reset_machine();
  const uint8_t mov_eax[] = {0xb8, 0x78, 0x56, 0x34, 0x12};
  // The five bytes end exactly at the last byte of memory, so a fetch that reads further than the
  // instruction needs would leave memory.
  std::memcpy(pmem + PMEM_SIZE - sizeof mov_eax, mov_eax, sizeof mov_eax);
  // eip ends at PMEM_SIZE, one past the last byte. That is no error as long as nothing is fetched
  // from there, and a single step does not.
  EXPECT_EQ(run_at(PMEM_SIZE - sizeof mov_eax), PMEM_SIZE);
  EXPECT_EQ(cpu.eax, 0x12345678u);
  // Takes the code away again, so that later tests do not find it at the end of memory.
  std::memset(pmem + PMEM_SIZE - sizeof mov_eax, 0, sizeof mov_eax);
}

#if QUIX_DISPLAY
// Goes through the bus one byte at a time, so a byte inside the window reaches the window and not
// the memory behind it. With the callback in use each of these writes may count as an access.
void window_bytes(uint32_t addr, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) paddr_write(addr++, b, 1);
}

// The memory behind the window holds other code: mov eax, 0x11111111.
TEST(CodeAtTheEdges, RunsFromTheWindowItLiesIn) {
  reset_machine();
  const uint8_t behind[] = {0xb8, 0x11, 0x11, 0x11, 0x11};
  // Copied straight into pmem, which passes by the window and fills the memory behind it.
  std::memcpy(pmem + 0xa0000, behind, sizeof behind);
  window_bytes(0xa0000, {0xb8, 0x78, 0x56, 0x34, 0x12});
  EXPECT_EQ(run_at(0xa0000), 0xa0005u);
  // The value tells where the bytes came from: 0x11111111 would mean that they were fetched from
  // memory and not from the window.
  EXPECT_EQ(cpu.eax, 0x12345678u);
  // Writing and running code here touches the window on purpose. The counter goes back to 0 so
  // that run_one does not fail in a later test.
  window_accesses = 0;
}

// The opcode is the window's last byte, its immediate the memory after the
// window; behind the window's last byte memory holds a nop.
TEST(CodeAtTheEdges, TakesEachByteFromWhereItLies) {
  reset_machine();
  // If the opcode came from memory, this nop would run and eip would be 0xa1000. The expected
  // 0xa1004 is 0xa0fff plus the five bytes of the mov.
  pmem[0xa0fff] = 0x90;
  window_bytes(0xa0fff, {0xb8});
  const uint8_t imm[] = {0x78, 0x56, 0x34, 0x12};
  // The window ends at 0xa0fff, so the four bytes of the immediate are ordinary memory and can be
  // written directly.
  std::memcpy(pmem + 0xa1000, imm, sizeof imm);
  EXPECT_EQ(run_at(0xa0fff), 0xa1004u);
  EXPECT_EQ(cpu.eax, 0x12345678u);
  // As above, the deliberate accesses must not be counted against the instruction cases.
  window_accesses = 0;
}
#endif
} // namespace
