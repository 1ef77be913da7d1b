// The execution driver and its reports, the invalid-opcode report, the
// divide error, the 16-bit call and return, and a few RTL primitives.
#include "machine.h"

#include "row_stops.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <stdexcept>

namespace {

// Drives the emulator on short byte sequences and compares printed output, run state, eip and
// instruction count with exact expectations. Most tests load code with reset_machine, run it
// through cpu_exec with stdout captured, then read the globals cpu, quix_state, decoding and
// g_nr_guest_instr. That state is shared by the whole process, so a test resets the machine first
// and measures the instruction count against a value taken before the run. The last tests call RTL
// primitives and decode helpers directly, without the driver, and set the decoding fields those
// need by hand.
std::string run_captured(uint64_t n) {
  testing::internal::CaptureStdout();
  cpu_exec(n);
  return testing::internal::GetCapturedStdout();
}

// Builds a regex, not plain text: brackets and the dot are escaped, and the source line number is
// left as [0-9]+ so that edits to cpu-exec.cpp don't break the tests.
std::string statistic_pattern(int64_t count) {
  return "\33\\[1;34m\\[src/monitor/cpu-exec\\.cpp,[0-9]+,monitor_statistic\\] total guest "
         "instructions = " +
         std::to_string(count) + "\33\\[0m\n";
}

const char ended[] = "Program execution has ended. To restart the program, exit QUIX and run again.\n";

TEST(Trap, GoodWhenEaxIsZero) {
  // The mov takes five bytes, so the trap sits at 0x00100005, the address the banner names, while
  // eip ends one byte later at CODE + 6. Both instructions count, hence before + 2.
  reset_machine({0xb8, 0, 0, 0, 0, 0xd6}); // mov eax, 0; trap
  int64_t before = g_nr_guest_instr.load();
  // The count parameter is unsigned, so -1 becomes the largest uint64_t and the run ends only when
  // the guest program ends it.
  std::string out = run_captured(-1);
  std::string head = "\33[1;31mquix: HIT GOOD TRAP\33[0m at eip = 0x00100005\n\n";
  // The fixed banner is compared as plain text and only the remainder as a regex. ASSERT stops the
  // test here on a mismatch, before the second substr could throw on output shorter than the
  // banner.
  ASSERT_EQ(out.substr(0, head.size()), head);
  EXPECT_TRUE(std::regex_match(out.substr(head.size()), std::regex(statistic_pattern(before + 2))))
      << out;
  EXPECT_EQ(quix_state.load(), END);
  EXPECT_EQ(cpu.eip, CODE + 6);
}

TEST(Trap, BadWhenEaxIsNotZero) {
  reset_machine({0xb8, 1, 0, 0, 0, 0xd6});
  std::string out = run_captured(-1);
  EXPECT_EQ(out.rfind("\33[1;31mquix: HIT BAD TRAP\33[0m at eip = 0x00100005\n\n", 0), 0u) << out;
}

TEST(Trap, AfterTheEndOnlyTheEndedLineIsPrinted) {
  // The nop after the trap is there to be run by mistake: if the ended state were ignored, eip and
  // the count would both move.
  reset_machine({0xd6, 0x90});
  run_captured(-1);
  int64_t count = g_nr_guest_instr.load();
  uint32_t eip = cpu.eip;
  EXPECT_EQ(run_captured(1), ended);
  // A count of zero gets the ended line too, so the state is looked at even when there is nothing
  // to run.
  EXPECT_EQ(run_captured(0), ended);
  EXPECT_EQ(g_nr_guest_instr.load(), count);
  EXPECT_EQ(cpu.eip, eip);
  EXPECT_EQ(quix_state.load(), END);
}

const char logo[] = " _ ____   ___    __    __  __                         _ \n"
                    "(_)___ \\ / _ \\  / /   |  \\/  |                       | |\n"
                    " _  __) | (_) |/ /_   | \\  / | __ _ _ __  _   _  __ _| |\n"
                    "| ||__ < > _ <| '_ \\  | |\\/| |/ _` | '_ \\| | | |/ _` | |\n"
                    "| |___) | (_) | (_) | | |  | | (_| | | | | |_| | (_| | |\n"
                    "|_|____/ \\___/ \\___/  |_|  |_|\\__,_|_| |_|\\__,_|\\__,_|_|\n";

TEST(InvalidOpcode, ReportsBannerAndAbortsEightBytesFurther) {
  // Nine bytes are loaded but the report shows eight, so 0x88 must not appear in the output.
  reset_machine({0xd7, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
  int64_t before = g_nr_guest_instr.load();
  std::string out = run_captured(-1);
  std::string expected =
      "invalid opcode(eip = 0x00100000): d7 11 22 33 44 55 66 77 ...\n\n"
      "There are two cases which will trigger this unexpected exception:\n"
      "1. The instruction at eip = 0x00100000 is not implemented.\n"
      "2. Something is implemented incorrectly.\n"
      "Find this eip(0x00100000) in the disassembling result to distinguish which case it is.\n\n"
      "\33[1;31mIf it is the first case, see\n" +
      std::string(logo) +
      "\nfor more details.\n\nIf it is the second case, remember:\n"
      "* The machine is always right!\n"
      "* Every line of untested code is always wrong!\33[0m\n\n"
      "\33[1;31mquix: ABORT\33[0m at eip = 0x00100008\n\n";
  // The whole output is compared, which also pins that no statistics line follows the abort
  // banner. The invalid instruction itself still counts as one.
  EXPECT_EQ(out, expected);
  EXPECT_EQ(quix_state.load(), ABORT);
  EXPECT_EQ(cpu.eip, CODE + 8);
  EXPECT_EQ(g_nr_guest_instr.load(), before + 1);
  EXPECT_EQ(run_captured(1), ended);
}

struct InvalidCase {
  const char *name;
  std::vector<uint8_t> code;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// a dump of the struct's bytes.
void PrintTo(const InvalidCase &c, std::ostream *os) { *os << c.name; }

// Each entry stops at a different stage: a bad second byte, an unfilled group entry picked by the
// ModR/M reg field, or a prefix. For example 0xd0 0xc8 has ModR/M 11 001 000, which selects entry
// 1 of its group. The last case has fifteen prefixes and an opcode, sixteen bytes in all, one more
// than the longest x86 instruction.
const InvalidCase invalid_cases[] = {
    {"two_byte_0f_05", {0x0f, 0x05}},
    {"prefix_then_invalid_reports_the_prefix", {0x66, 0xd7}},
    {"prefix_then_two_byte_invalid", {0x66, 0x0f, 0x05}},
    {"gp2_entry_1", {0xd0, 0xc8}},
    {"gp3_entry_1", {0xf6, 0xc8, 0x00}},
    {"gp4_entry_2", {0xfe, 0xd0}},
    {"gp5_entry_7", {0xff, 0xf8}},
    {"gp7_any_modrm", {0x0f, 0x01, 0x10}},
    {"lea_register_form_has_no_address", {0x8d, 0xc0}},
    {"repeat_prefix", {0xf3, 0xa4}},
    {"segment_override", {0x2e, 0x90}},
    {"address_size_prefix", {0x67, 0x90}},
    {"int", {0xcd, 0x80}},
    {"iret", {0xcf}},
    {"mov_from_control_register", {0x0f, 0x20, 0xc0}},
    {"mov_to_control_register", {0x0f, 0x22, 0xc0}},
    {"fifteen_prefixes_exceed_the_instruction_length",
     {0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x90}},
};

class Invalid : public testing::TestWithParam<InvalidCase> {};

TEST_P(Invalid, ReportsTheFirstByteAndAborts) {
  reset_machine(GetParam().code);
  std::string out = run_captured(1);
  EXPECT_NE(out.find("invalid opcode(eip = 0x00100000): "), std::string::npos) << out;
  // The end address does not depend on how many bytes were decoded: eip lands eight bytes past the
  // first byte, prefixes included.
  EXPECT_NE(out.find("\33[1;31mquix: ABORT\33[0m at eip = 0x00100008\n\n"), std::string::npos);
  EXPECT_EQ(quix_state.load(), ABORT);
  EXPECT_EQ(cpu.eip, CODE + 8);
  // The abort must also clear the 0x66 state, or the next instruction would decode with 16-bit
  // operands.
  EXPECT_FALSE(decoding.operand_size_16);
}

INSTANTIATE_TEST_SUITE_P(Cpu, Invalid, testing::ValuesIn(invalid_cases),
                         [](const testing::TestParamInfo<InvalidCase> &info) { return info.param.name; });

// Every row that a model's table holds as invalid reaches the
// invalid-opcode report under that model; the list is the table itself.
template <Model M> void every_invalid_row_aborts(const char *model) {
  // The model is global, so it is saved here and put back below. The checks in between are EXPECT,
  // because a failing ASSERT would return early and leave the wrong model for later tests.
  Model saved = cpu_model;
  cpu_model = M;
  int invalid = 0;
  for (int op = 0; op < 512; op++) {
    if (opcode_table<M>[op].execute != EHelperImpl::inv) continue;
    invalid++;
    std::vector<uint8_t> code;
    // Rows 0x100 to 0x1ff are the two-byte opcodes. The cast drops the high bit, so row 0x105
    // becomes the bytes 0f 05.
    if (op >= 0x100) code = {0x0f, (uint8_t)op};
    else code = {(uint8_t)op};
    reset_machine(code);
    run_captured(1);
    EXPECT_EQ(quix_state.load(), ABORT) << model << " row 0x" << std::hex << op;
    EXPECT_EQ(cpu.eip, CODE + 8) << model << " row 0x" << std::hex << op;
  }
  cpu_model = saved;
  // Without this the test would pass unnoticed if no row compared equal to inv and the loop
  // checked nothing.
  EXPECT_GT(invalid, 0) << model;
}

TEST(InvalidOpcode, EveryInvalidRowAborts) {
  every_invalid_row_aborts<Model::q86>("q86");
  every_invalid_row_aborts<Model::i386>("i386");
}

TEST(CpuExec, PrefixedAndTwoByteInstructionsCountOnce) {
  for (std::vector<uint8_t> code : {std::vector<uint8_t>{0x66, 0xb8, 0x34, 0x12},
                                    std::vector<uint8_t>{0x0f, 0xb6, 0xc3},
                                    std::vector<uint8_t>{0x66, 0x0f, 0xbe, 0xc3}}) {
    reset_machine(code);
    int64_t before = g_nr_guest_instr.load();
    // Stopping because the count ran out prints nothing; the empty string pins that.
    EXPECT_EQ(run_captured(1), "");
    EXPECT_EQ(g_nr_guest_instr.load(), before + 1);
    EXPECT_EQ(cpu.eip, CODE + code.size());
    EXPECT_EQ(quix_state.load(), STOP);
  }
}

TEST(CpuExec, FourteenPrefixesStillMakeOneInstruction) {
  // Fourteen prefixes and one opcode make exactly fifteen bytes, the longest length accepted; one
  // more prefix is an invalid case above.
  std::vector<uint8_t> code(14, 0x66);
  code.push_back(0x40); // inc ax
  reset_machine(code);
  cpu.eax = 0x1234ffff;
  run_captured(1);
  EXPECT_EQ(quix_state.load(), STOP);
  // The prefixes act as a single 0x66: only ax wraps from 0xffff to 0, and the upper half 0x1234
  // stays.
  EXPECT_EQ(cpu.eax, 0x12340000u);
  EXPECT_EQ(cpu.eip, CODE + 15);
}

// Prefixes filling memory must end in the report, not in a host stack
// overflow.
TEST(CpuExec, ARunOfPrefixesIsInvalid) {
  reset_machine();
  std::memset(pmem + CODE, 0x66, 0x10000);
  run_captured(1);
  EXPECT_EQ(quix_state.load(), ABORT);
  EXPECT_EQ(cpu.eip, CODE + 8);
}

TEST(CpuExec, ZeroRunsNothing) {
  reset_machine({0x90});
  int64_t before = g_nr_guest_instr.load();
  EXPECT_EQ(run_captured(0), "");
  EXPECT_EQ(quix_state.load(), STOP);
  EXPECT_EQ(cpu.eip, CODE);
  EXPECT_EQ(g_nr_guest_instr.load(), before);
}

TEST(CpuExec, RunsExactlyTheCountThenStops) {
  // Five nops for a count of three, so that the count and not the end of the code stops the run.
  reset_machine({0x90, 0x90, 0x90, 0x90, 0x90});
  int64_t before = g_nr_guest_instr.load();
  run_captured(3);
  EXPECT_EQ(cpu.eip, CODE + 3);
  EXPECT_EQ(g_nr_guest_instr.load(), before + 3);
  EXPECT_EQ(quix_state.load(), STOP);
}

TEST(CpuExec, BuiltInImageRunsToTheGoodTrapInBatchMode) {
  // A separate process starts its instruction count at zero, so the total can be checked as
  // exactly 8 rather than as a difference.
  RunResult r = run_program({QUIX_HEADLESS_PATH, "-b"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\33[1;31mquix: HIT GOOD TRAP\33[0m at eip = 0x00100026\n\n"), std::string::npos)
      << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex(statistic_pattern(8)))) << r.out;
}

// ebx supplies the divisor, as a register or as the address of one, and edx holds the upper half
// of the dividend for word and dword forms.
struct DivideCase {
  const char *name;
  std::vector<uint8_t> code;
  uint32_t eax, edx, ebx;
};

void PrintTo(const DivideCase &c, std::ostream *os) { *os << c.name; }

// The unused part of ebx is sometimes nonzero to show that only the operand's width counts:
// 0xffff0000 is a zero bx and 0xff00 a zero bl. The last two cases overflow instead: dx:ax =
// 0x80000000 is -2^31, and dividing by -1 gives 2^31, far beyond 16 bits. The dword case is -2^63,
// whose negation does not fit even a 64-bit host integer.
const DivideCase divide_cases[] = {
    {"div_byte_by_zero", {0xf6, 0xf3}, 0x100, 0, 0},
    {"div_word_by_zero", {0x66, 0xf7, 0xf3}, 0x100, 0, 0xffff0000},
    {"div_dword_by_zero", {0xf7, 0xf3}, 0x100, 0, 0},
    {"div_dword_by_zero_in_memory", {0xf7, 0x33}, 0x100, 0, 0x2000},
    {"idiv_byte_by_zero", {0xf6, 0xfb}, 0x100, 0, 0xff00},
    {"idiv_word_by_zero", {0x66, 0xf7, 0xfb}, 0x100, 0, 0},
    {"idiv_dword_by_zero", {0xf7, 0xfb}, 0x100, 0, 0},
    {"idiv_word_most_negative_by_minus_1", {0x66, 0xf7, 0xfb}, 0, 0x8000, 0xffff},
    {"idiv_dword_most_negative_by_minus_1", {0xf7, 0xfb}, 0, 0x80000000, 0xffffffff},
};

class DivideError : public testing::TestWithParam<DivideCase> {};

// The run ends like an invalid opcode, with every register as it was.
TEST_P(DivideError, EndsTheRunWithRegistersUnchanged) {
  const DivideCase &c = GetParam();
  reset_machine(c.code);
  cpu.eax = c.eax;
  cpu.edx = c.edx;
  cpu.ebx = c.ebx;
  // Taken after the operands are set, so the comparison below covers them and eip as well. Unlike
  // an invalid opcode, a divide error leaves eip on the instruction's first byte.
  CPU_state before = cpu;
  EXPECT_EQ(run_captured(-1), "quix: divide error at eip = 0x00100000\n"
                              "\33[1;31mquix: ABORT\33[0m at eip = 0x00100000\n\n");
  EXPECT_EQ(quix_state.load(), ABORT);
  EXPECT_EQ(std::memcmp(&cpu, &before, sizeof cpu), 0);
  EXPECT_FALSE(decoding.jump_taken);
}

INSTANTIATE_TEST_SUITE_P(Cpu, DivideError, testing::ValuesIn(divide_cases),
                         [](const testing::TestParamInfo<DivideCase> &info) { return info.param.name; });

// The exception leaves cpu_exec; the instruction is not counted and runs
// again from its prefix next time.
TEST(CallReturn16, ThrowBeforeChangingAnything) {
  for (const RowThrow &t : row_throws()) {
    // The opcode shown is code[1] because code[0] is the operand-size prefix.
    SCOPED_TRACE(testing::Message() << model_name(t.model) << " opcode 0x" << std::hex << (int)t.code[1]);
    cpu_model = t.model;
    reset_machine(t.code);
    CPU_state before = cpu;
    int64_t count = g_nr_guest_instr.load();
    // The second attempt shows that the first left nothing behind: had eip moved past the prefix
    // or the 16-bit flag stayed set, it would behave differently.
    for (int attempt = 0; attempt < 2; attempt++) {
      try {
        cpu_exec(1);
        ADD_FAILURE() << "no exception";
      } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), call_return_16);
      }
      EXPECT_EQ(std::memcmp(&cpu, &before, sizeof cpu), 0);
      EXPECT_EQ(g_nr_guest_instr.load(), count);
      EXPECT_FALSE(decoding.operand_size_16);
      // The exception skips the part of cpu_exec that would set STOP, so the state is still
      // RUNNING.
      EXPECT_EQ(quix_state.load(), RUNNING);
    }
  }
  cpu_model = Model::q86;
}

// Operand pairs are chosen so that signed and unsigned readings disagree: 0xffffffff is -1 for
// RELOP_LT, so below 0, but the largest value for RELOP_LTU.
TEST(Rtl, InterpretRelop) {
  struct {
    unsigned relop;
    uint32_t a, b;
    bool result;
  } rows[] = {
      {RELOP_FALSE, 1, 1, false}, {RELOP_TRUE, 1, 2, true},
      {RELOP_EQ, 5, 5, true},     {RELOP_NE, 5, 5, false},
      {RELOP_LT, 0xffffffff, 0, true}, {RELOP_LTU, 0xffffffff, 0, false},
      {RELOP_GE, 0, 0xffffffff, true}, {RELOP_GEU, 0, 0xffffffff, false},
      {RELOP_LE, 0x80000000, 0x7fffffff, true}, {RELOP_LEU, 0x80000000, 0x7fffffff, false},
      {RELOP_GT, 1, 1, false},    {RELOP_GTU, 2, 1, true},
  };
  for (auto &r : rows) EXPECT_EQ(interpret_relop(r.relop, r.a, r.b), r.result) << "relop " << r.relop;
}

TEST(Rtl, SignExtendIfRequiredWidensOnlyANarrowerOperand) {
  Operand dest{}, src{};
  dest.width = 4;
  src.width = 1;
  src.value = 0x80;
  // The source is changed in place, value and width together, so later steps see a four-byte
  // operand.
  sign_extend_if_required(dest, src);
  EXPECT_EQ(src.width, 4);
  EXPECT_EQ(src.value, 0xffffff80u);

  src.width = 2;
  src.value = 0x8000;
  dest.width = 2;
  sign_extend_if_required(dest, src);
  EXPECT_EQ(src.width, 2);
  EXPECT_EQ(src.value, 0x8000u);
}

TEST(Rtl, StoreOfAByteIntoIndex4IsAh) {
  reset_machine();
  cpu.eax = 0x12345678;
  // The bit above the low byte must be dropped: only 0xff reaches bits 8 to 15, turning 0x5678
  // into 0xff78.
  uint32_t v = 0x1ff;
  rtl_sr(4, &v, 1);
  EXPECT_EQ(cpu.eax, 0x1234ff78u);
}

// A store must not read its destination (it may be a device window): an
// address outside guest memory decodes without a bus access.
TEST(Decode, MovToMemoryDoesNotReadTheDestination) {
  reset_machine({0x89, 0x05, 0x00, 0x00, 0x00, 0x20}); // mov [0x20000000], eax
  // The helper is called without dispatch, so the test does what comes before it: steps past the
  // opcode byte and sets the operand widths.
  decoding.next_eip = CODE + 1;
  decoding.id_dest.width = decoding.id_src.width = 4;
  DHelperImpl::mov_G2E(&decoding.next_eip);
  EXPECT_EQ(decoding.id_dest.kind, (uint32_t)OPERAND_MEM);
  EXPECT_EQ(decoding.id_dest.mem_addr, 0x20000000u);
  EXPECT_EQ(decoding.next_eip, CODE + 6);
}

// DHelperImpl::reads_modrm says which decode helpers begin with a ModR/M
// byte: each helper of the tables runs on the byte 0xe8 (register form, reg
// field 5), and only those that take it as a ModR/M byte set the reg field.
TEST(Decode, ReadsModrmIsWhatEachDecodeHelperReads) {
  std::set<helper_fun> helpers;
  std::map<helper_fun, unsigned> opcode_of;
  // Keeps the first opcode that uses each helper, so a helper shared by many rows runs once, with
  // an opcode it really serves.
  for (unsigned op = 0; op < 512; op++) {
    helper_fun d = opcode_table<Model::q86>[op].decode;
    if (d && !opcode_of.count(d)) opcode_of[d] = op;
  }
  for (const OpcodeEntry *group : {opcode_table_gp1<Model::q86>, opcode_table_gp2<Model::q86>, opcode_table_gp3<Model::q86>,
                                   opcode_table_gp4<Model::q86>, opcode_table_gp5<Model::q86>, opcode_table_gp7<Model::q86>})
    for (int i = 0; i < 8; i++)
      if (group[i].decode && !opcode_of.count(group[i].decode)) opcode_of[group[i].decode] = 0xf6;
  for (auto [decode, op] : opcode_of) {
    reset_machine({0xe8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    decoding.opcode = op;
    decoding.next_eip = CODE;
    decoding.id_src.width = decoding.id_dest.width = decoding.id_src2.width = 4;
    // A reg field has three bits, so 0xff cannot come from a ModR/M byte; finding 5 afterwards
    // means the helper decoded 0xe8 as 11 101 000.
    decoding.modrm_reg = 0xff;
    decode(&decoding.next_eip);
    EXPECT_EQ(decoding.modrm_reg == 5, DHelperImpl::reads_modrm(decode)) << "the decode helper of row 0x" << std::hex << op;
  }
}

} // namespace
