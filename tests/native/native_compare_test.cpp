// The same instruction sequences on the host processor and in the emulator:
// registers, memory and the flags whose rules the two share must agree.
#include "generator.h"
#include "harness.h"

#include "cpu/exec.h"
#include "cpu/model.h"

#include <cstdio>
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>
#include <utility>

namespace {

// Holds one batch's scratch directory. There is no destructor, so the directory goes away only
// when remove_if_passed is called; a fatal assertion that leaves the function early keeps it. An
// empty dir means that creation failed, which callers check before using it.
struct Work {
  std::string dir;
  Work() {
    std::string tmpl = std::string(QUIX_BINARY_DIR) + "/native-work-XXXXXX";
    // mkdtemp overwrites the six X's in place, so it needs a writable buffer, and the pointer it
    // returns points into tmpl. The path is therefore copied into dir before tmpl goes out of
    // scope.
    char *d = mkdtemp(tmpl.data());
    if (d) dir = d;
  }
  // Kept on failure, for a look at the generated program.
  void remove_if_passed() {
    // HasFailure covers the whole running test, so once one batch has failed, the directories of
    // later batches in the same test stay too. The quotes keep a path with spaces as one argument.
    if (!testing::Test::HasFailure() && !dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
  }
};

// Instructions compared one by one (the i386 model's traces), for the
// development run's figures.
uint64_t instructions_compared = 0;

// Runs all sequences as one host program, then the emulator on each in turn. The index ties
// everything together: it selects the host result and the code slot, so seqs must keep its order
// between the two runs. The fatal assertions return from this function only; a caller that must
// stop after one has to ask HasFailure itself.
void compare_batch(const std::vector<Sequence> &seqs) {
  Work work;
  ASSERT_FALSE(work.dir.empty());
  NativeBatch batch = run_native(seqs, work.dir);
  ASSERT_EQ(batch.error, "") << "work files in " << work.dir;
  // Checked before the loop, which indexes results by position in seqs.
  ASSERT_EQ(batch.results.size(), seqs.size());
  int failures = 0;
  for (size_t i = 0; i < seqs.size(); i++) {
    MachineState emulated = run_emulated(seqs[i], i, batch.code, &batch.results[i]);
    // Counts the host's trace entries, even when the emulator parted from them early. Sequences
    // outside the i386 model have no trace and add nothing.
    instructions_compared += batch.results[i].trace.size();
    std::string diff = compare_states(seqs[i], batch.results[i], emulated);
    if (diff.empty()) continue;
    ADD_FAILURE() << describe(seqs[i], i, diff);
    // ADD_FAILURE does not stop the test, so up to five differing sequences are reported; those
    // after the fifth are not run in the emulator.
    if (++failures == 5) break;
  }
  work.remove_if_passed();
}

// Builds a sequence from the differences to a common start state. The two flag arguments use
// different encodings: eflags takes EF_ bits, compared takes F_ bits. With compared at 0 the
// registers, memory and DF are still checked, which suits instructions run here for their results
// alone.
Sequence hand(const char *name, const std::string &assembly, std::initializer_list<std::pair<int, uint32_t>> regs = {},
              uint32_t eflags = 0, uint8_t compared = F_ALL) {
  Sequence s;
  s.name = name;
  s.assembly = assembly;
  // Each register repeats its own byte, so a stray byte in a result points back to the register it
  // came from. The zeros for esp and ebp are filled in by set_standard_frame.
  const uint32_t baseline[8] = {0x0a0a0a0a, 0x0c0c0c0c, 0x0d0d0d0d, 0x0b0b0b0b, 0, 0, 0x05050505, 0x0f0f0f0f};
  for (int r = 0; r < 8; r++) s.regs[r] = baseline[r];
  set_standard_frame(s);
  // Applied last, so that a caller's value wins over both the baseline and the standard frame.
  for (auto &r : regs) s.regs[r.first] = r.second;
  s.eflags = eflags;
  s.memory_seed = 77;
  s.compared = compared;
  return s;
}

// cmp then every condition but parity as a jump; bit k of esi is set when
// condition k is not taken.
std::string all_conditions() {
  // Each condition is followed by its negation, so exactly one bit of every pair ends up set.
  // After comparing 5 with 5, o, b, ne, a, s, l and g are not taken, which leaves 0x25a5 in esi.
  static const char *const cc[] = {"o", "no", "b", "ae", "e", "ne", "be", "a", "s", "ns", "l", "ge", "le", "g"};
  std::ostringstream s;
  s << "    xorl %esi, %esi\n";
  // The orl changes the flags, so the compare is repeated before every jump; eax and ebx must stay
  // untouched throughout. The label 1 can be reused because 1f means the next one below.
  for (int k = 0; k < 14; k++)
    s << "    cmpl %ebx, %eax\n    j" << cc[k] << " 1f\n    orl $" << (1 << k) << ", %esi\n1:\n";
  return s.str();
}

// The numbering is the order of Sequence::regs, so these names index it directly.
enum { EAX = 0, ECX, EDX, EBX, ESP, EBP, ESI, EDI };

TEST(NativeCompare, HandWrittenSequences) {
  // Memory operands must fall inside the data area, and every path must reach the end of the
  // sequence: those with a subroutine jump over its body to a last label. Some expected values:
  // shl by 33 uses the count modulo 32, so 0x40000001 becomes 0x80000002; ecx = 2 picks the third
  // table entry and leaves 12 in eax; with DF set, the three string moves take esi from 0x200100
  // down by 1, 4 and 2 to 0x2000f9.
  const std::vector<Sequence> seqs = {
      hand("add carries out of bit 31", "addl %ebx, %eax", {{EAX, 0xffffffff}, {EBX, 1}}),
      hand("sub borrows", "subl $1, %eax", {{EAX, 0}}),
      hand("add overflows into the sign", "addl $1, %eax", {{EAX, 0x7fffffff}}),
      hand("cmp gives signed and unsigned answers",
           "cmpl %ebx, %eax\n setl %cl\n setb %dl\n setg %ch\n seta %dh", {{EAX, 0x80000000}, {EBX, 1}}),
      hand("adc carries between the halves of a 64-bit add", "addl %ebx, %eax\n adcl %ecx, %edx",
           {{EAX, 0xffffffff}, {EDX, 1}, {EBX, 1}, {ECX, 0}}),
      hand("adc of all ones with a carry in", "adcl %ebx, %eax", {{EAX, 0}, {EBX, 0xffffffff}}, EF_CF),
      hand("sbb of equal values with a borrow in", "sbbl %ebx, %eax", {{EAX, 0xffffffff}, {EBX, 0xffffffff}}, EF_CF),
      hand("sbb of a register from itself", "sbbl %eax, %eax", {}, EF_CF),
      hand("adc and sbb with sign-extended bytes", "adcl $-1, %edx\n sbbl $-2, %ecx", {{EDX, 5}, {ECX, 3}}, EF_CF),
      hand("neg of the smallest integer, then of zero",
           "movl $0x80000000, %eax\n negl %eax\n movl %eax, %esi\n xorl %ebx, %ebx\n negl %ebx"),
      hand("inc leaves CF alone", "incl %eax", {{EAX, 0xffffffff}}, EF_CF),
      hand("dec of the smallest integer overflows", "decl %eax", {{EAX, 0x80000000}}),
      hand("logic clears CF and OF",
           "andl $0xf0f0f0f0, %eax\n orl %eax, %ebx\n xorl $0x80, %ecx\n testl %ecx, %ecx", {}, EF_CF | EF_OF),
      hand("narrow logic sets ZF and SF at its width", "andb $0x80, %al\n orw $0, %bx\n xorb %ch, %ch",
           {{EAX, 0x1ff}, {EBX, 0x18000}}),
      hand("narrow compare: carry and the signed conditions",
           "cmpb %bl, %al\n setl %cl\n setb %dl\n setle %ch\n setbe %dh\n sete %ah",
           {{EAX, 0x80}, {EBX, 1}}, 0, F_CF | F_ZF | F_LT),
      hand("imul with a sign-extended byte and a word immediate",
           "imull $-3, %ebx, %eax\n imull $100000, %ebx, %ecx\n imulw $-3, %bx, %dx\n imulw $1000, %bx, %si",
           {{EBX, 1000}}, 0, 0),
      hand("imul two operands", "imull %ebx, %eax\n imulw %bx, %cx", {{EAX, 0xfffffffb}, {EBX, 0x10007}, {ECX, 9}}, 0, 0),
      hand("mul puts the high half in edx", "mull %ebx", {{EAX, 0xffffffff}, {EBX, 2}}, 0, 0),
      hand("mul of bytes and words", "mulb %bl\n movl $0xffff, %ecx\n movw %cx, %ax\n mulw %cx",
           {{EAX, 0x12ff}, {EBX, 0xff}}, 0, 0),
      hand("imul one operand, signed", "imull %ebx\n movb $-2, %cl\n movb $100, %al\n imulb %cl",
           {{EAX, 0xfffffffb}, {EBX, 7}}, 0, 0),
      hand("div of a 64-bit dividend", "divl %ebx", {{EDX, 1}, {EAX, 0}, {EBX, 3}}, 0, 0),
      hand("idiv rounds toward zero", "cltd\n movl $2, %ebx\n idivl %ebx", {{EAX, 0xfffffff9}}, 0, 0),
      hand("div and idiv of bytes and words",
           "movw $1000, %ax\n movb $7, %bl\n divb %bl\n movl %eax, %esi\n movw $-1000, %ax\n cwtd\n movw $7, %cx\n idivw %cx",
           {}, 0, 0),
      hand("shl by 33 shifts by one", "movb $33, %cl\n shll %cl, %eax", {{EAX, 0x40000001}}, 0, F_ZF | F_SF),
      hand("sar keeps the sign, shr does not",
           "movl $0x80000000, %eax\n sarl $31, %eax\n movl $0x80000000, %ebx\n shrl $31, %ebx\n sarb $7, %dh\n shrw $15, %si",
           {{EDX, 0x8000}, {ESI, 0x8000}}, 0, F_ZF | F_SF),
      hand("rol of a word by 4 and of a byte by 9",
           "roll $4, %eax\n movb $0x81, %bl\n movb $9, %cl\n rolb %cl, %bl\n rolw $8, %dx", {{EAX, 0x80000001}, {EDX, 0x1234}},
           0, 0),
      hand("push esp stores the old value", "pushl %esp\n popl %eax"),
      hand("pop esp takes the popped value", "pushl $0x200700\n popl %esp"),
      hand("push of a byte immediate is sign-extended", "pushl $-1\n pushw $-128\n popw %ax\n popl %ebx"),
      hand("16-bit pushes and pops of registers", "pushw %sp\n popw %ax\n pushw %bx\n popw %cx\n pushl %eax\n popw %dx\n popw %si"),
      hand("push and pop of memory", "pushl 0x200010\n popl 0x200020\n pushl 8(%ebp)\n popw %cx\n popw %dx"),
      hand("call pushes the address after it", "call 1f\n jmp 2f\n1: movl (%esp), %eax\n ret\n2:"),
      hand("ret with an immediate releases the arguments",
           "pushl $1\n pushl $2\n call 1f\n jmp 2f\n1: movl 4(%esp), %eax\n ret $8\n2: movl %esp, %ebx"),
      hand("call through a register and through memory",
           "movl $1f, %eax\n call *%eax\n movl $1f, 0x200100\n call *0x200100\n jmp 2f\n1: incl %ebx\n ret\n2:"),
      hand("jump through a table",
           "jmp *3f(,%ecx,4)\n3: .long 10f, 11f, 12f, 13f\n10: movl $10, %eax\n jmp 9f\n11: movl $11, %eax\n jmp 9f\n"
           "12: movl $12, %eax\n jmp 9f\n13: movl $13, %eax\n9:",
           {{ECX, 2}}),
      hand("jump through a register", "movl $1f, %edx\n jmp *%edx\n movl $1, %eax\n1:"),
      hand("jecxz jumps only when ecx is zero",
           "movl $1, %eax\n jecxz 1f\n movl $2, %eax\n1: movl $1, %ecx\n jecxz 2f\n addl $10, %eax\n2:", {{ECX, 0}}),
      hand("near conditional jumps", "cmpl %eax, %ebx\n {disp32} jne 1f\n movl $1, %esi\n1: {disp32} je 2f\n movl $2, %edi\n2:",
           {{EAX, 3}, {EBX, 3}}),
      hand("every condition after cmp of -2**31 and 1", all_conditions(), {{EAX, 0x80000000}, {EBX, 1}}),
      hand("every condition after cmp of equal values", all_conditions(), {{EAX, 5}, {EBX, 5}}),
      hand("every condition after cmp of -1 and 2**31-1", all_conditions(), {{EAX, 0xffffffff}, {EBX, 0x7fffffff}}),
      hand("every condition after cmp of 2**31-1 and -1", all_conditions(), {{EAX, 0x7fffffff}, {EBX, 0xffffffff}}),
      hand("setcc into memory", "cmpl %ebx, %eax\n setg 0x200010\n setbe 0x200011\n setno -4(%ebp)",
           {{EAX, 3}, {EBX, 0xfffffff0}}),
      hand("leave restores the frame",
           "pushl %ebp\n movl %esp, %ebp\n subl $16, %esp\n movl $7, -4(%ebp)\n movl -4(%ebp), %eax\n leave"),
      hand("leave with the prefix loads only bp", "movw $0x1234, %ax\n pushw %ax\n movl %esp, %ebp\n leavew"),
      hand("cltd and cwtd", "cltd\n movl %edx, %esi\n movl $0x12345678, %edx\n movw $0x8000, %ax\n cwtd",
           {{EAX, 0x80000000}}),
      hand("sign and zero extension",
           "movb $0x80, %bl\n movsbl %bl, %eax\n movzbl %bl, %ecx\n movw $0x8001, %bx\n movswl %bx, %edx\n"
           " movzwl %bx, %esi\n movsbw %bl, %di\n movzbw 0x200013, %bx"),
      hand("lea computes addresses and wraps",
           "leal 8(%ebx), %eax\n leal -0x2000(%ecx,%ebx,4), %edx\n leal (,%ecx,8), %esi\n leaw 0x7fff(%ecx), %di",
           {{EBX, 0xfffffffc}, {ECX, 0x10}}),
      hand("string moves forward", "movl $0x200100, %esi\n movl $0x200200, %edi\n movsb\n movsl\n movsw"),
      hand("string moves backward", "movl $0x200100, %esi\n movl $0x200200, %edi\n movsb\n movsl\n movsw", {}, EF_DF),
      hand("loads and stores at absolute addresses",
           "movl 0x200010, %eax\n movw 0x200022, %bx\n movb %al, 0x200030\n movl %eax, 0x200034\n movw %bx, 0x20003a\n"
           " movb 0x200041, %al"),
      hand("operand-size prefix keeps the upper half",
           "movw $0xabcd, %ax\n addw $1, %bx\n incw %cx\n notw %dx", {{EAX, 0x12345678}, {EBX, 0xffff}}, 0,
           F_CF | F_ZF | F_SF),
      hand("the high byte registers", "movb $0x12, %ah\n movb %ah, %bl\n addb %ah, %bh\n xorb %ch, %ch"),
      hand("a counted loop", "movl $5, %ecx\n xorl %eax, %eax\n1: addl %ecx, %eax\n decl %ecx\n jnz 1b"),
      hand("test with an immediate", "testb $0x80, %al\n sets %bl\n testl $1, 0x200010\n setne %cl", {{EAX, 0x80}}),
      hand("ModR/M and SIB forms",
           "movl (%ebp), %eax\n movl -128(%ebp), %ebx\n movl 0x100(%ebp), %ecx\n movl (%esp), %edx\n"
           " movl 0x200100(,%esi,8), %edi\n movl 4(%ebp,%esi,2), %esi",
           {{ESI, 0x10}}),
  };
  // One batch means one host program, so a sequence that does not assemble fails the whole test.
  compare_batch(seqs);
}

// Four generator seeds, each a batch of host and emulator runs; a failure
// names the seed and the sequence.
class RandomSequences : public testing::TestWithParam<uint32_t> {};

TEST_P(RandomSequences, AgreeWithTheHostProcessor) {
  std::vector<Sequence> seqs = random_sequences(GetParam(), 600);
  compare_batch(seqs);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomSequences, testing::Values(1u, 2u, 3u, 20261221u));

// The i386 model, compared after every instruction. The development run
// (DISABLED_, run with --gtest_also_run_disabled_tests) takes seeds 1000 to
// 1099, 600 sequences each; its figures are in tests/native/RESULTS.md.
class RandomI386Sequences : public testing::TestWithParam<uint32_t> {};

TEST_P(RandomI386Sequences, AgreeWithTheHostProcessor) { compare_batch(random_sequences(GetParam(), 600, true)); }

// The row coverage test below repeats these two seeds, so a change here has to be made there as
// well.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomI386Sequences, testing::Values(7u, 20261222u));

TEST(NativeCompareI386, DISABLED_DevelopmentRun) {
  for (uint32_t seed = 1000; seed < 1100; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    compare_batch(random_sequences(seed, 600, true));
    // A fatal assertion inside compare_batch does not end this loop, hence the explicit check; it
    // stops at the first seed that fails.
    if (testing::Test::HasFailure()) break;
  }
  // The counter is never reset, so the figure includes traces from other tests that ran earlier in
  // the same process.
  std::printf("instructions compared: %llu\n", (unsigned long long)instructions_compared);
}

// The generator held to the i386 model's tables: every row, each group
// entry and each width it has, is run by the CI seeds' sequences, but for
// the rows the host cannot run as QUIX does, each with its reason.
TEST(NativeCompareI386, TheSequencesRunEveryRowAtEveryWidth) {
  // rows_run covers only the current process, and the seeded tests may be filtered out or run in
  // another one, so this test runs their sequences itself.
  compare_batch(random_sequences(7, 600, true));
  compare_batch(random_sequences(20261222, 600, true));
  std::set<RowRun> seen(rows_run().begin(), rows_run().end());
  // Only the keys are looked up; the strings record the reason for the reader. Keys from 0x100 up
  // are opcodes on the 0x0f page.
  const std::map<unsigned, const char *> not_native = {
      {0x0f, "the escape to the 0x0f page"}, {0x66, "a prefix"}, {0xf0, "a prefix"}, {0xf2, "a prefix"}, {0xf3, "a prefix"},
      {0xd6, "the machine's trap"}, {0xe4, "port I/O"}, {0xe5, "port I/O"}, {0xe6, "port I/O"}, {0xe7, "port I/O"},
      {0xec, "port I/O"}, {0xed, "port I/O"}, {0xee, "port I/O"}, {0xef, "port I/O"},
      {0x1a2, "this machine's answers"}, {0x131, "this machine's answers"}};
  // The sequences keep esp and ebp (the stack and the frame in the area):
  // the register rows of those two are left to the instruction tests.
  const std::set<unsigned> esp_ebp_rows = {0x44, 0x45, 0x4c, 0x4d, 0x5c, 0x5d, 0x94, 0x95, 0xbc, 0xbd, 0x1cc, 0x1cd};
  // Rows whose 16-bit form QUIX does not run (near transfers) or that have none.
  const std::set<unsigned> no_16_bit = {0x68, 0x90, 0x9c + 0x100, 0xc2, 0xc3, 0xe3, 0xe8, 0xe9, 0xeb, 0xe0, 0xe1, 0xe2,
                                        0xf5, 0xf8, 0xf9, 0xfc, 0xfd, 0x9e, 0x9f, 0xd7, 0x11e, 0x1c8, 0x1c9, 0x1ca, 0x1cb,
                                        0x1cc, 0x1cd, 0x1ce, 0x1cf, 0x1c7};
  // Gaps are gathered into one string, so a single failure lists all of them.
  std::string missing;
  char line[64];
  for (unsigned op = 0; op < 512; op++) {
    const OpcodeEntry &row = opcode_table<Model::i386>[op];
    if (row.execute == EHelperImpl::inv || not_native.count(op) || esp_ebp_rows.count(op)) continue;
    // 0xa8 and 0xa9 lie within the string range but are test with an immediate. For the real
    // string rows the low opcode bit tells the byte form from the wide one.
    bool string = op >= 0xa4 && op <= 0xaf && op != 0xa8 && op != 0xa9;
    bool jump = (op >= 0x70 && op <= 0x7f) || (op >= 0x180 && op <= 0x18f);
    std::vector<int> widths;
    // The byte case comes first and wins over the others: 0xa4 is a string row with its low bit
    // clear, so only 8 bits is asked for.
    if (row.width == 1 || (string && (op & 1) == 0)) widths = {8};
    else if (jump || no_16_bit.count(op)) widths = {32};
    else widths = {16, 32};
    const OpcodeEntry *group = group_table_of<Model::i386>(row.execute);
    // A plain row makes one pass with entry -1, the value RowRun uses for it; a group row goes
    // through the eight values of the ModR/M reg field.
    for (int entry = group ? 0 : -1; entry < (group ? 8 : 0); entry++) {
      if (group && group[entry].execute == EHelperImpl::inv) continue;
      // Copied afresh for each entry, so narrowing 0xff /2 to 32 bits does not carry over to /3.
      std::vector<int> ws = widths;
      if (op == 0xff && (entry == 2 || entry == 4)) ws = {32};  // near calls and jumps
      if (op == 0x1b7 || op == 0x1bf) ws = {32};  // at 16 bits a plain move
      if (op == 0x1c7) ws = {32};
      for (int w : ws)
        if (!seen.count({op, entry, w})) {
          // Gives lines such as "row 0x0ff /2 at 32 bits". The temporary string behind c_str()
          // lives until the call has finished.
          std::snprintf(line, sizeof line, "row 0x%03x%s at %d bits\n", op,
                        entry < 0 ? "" : (" /" + std::to_string(entry)).c_str(), w);
          missing += line;
        }
    }
  }
  EXPECT_EQ(missing, "") << "rows of the i386 model the generator does not emit";
}

}  // namespace

namespace {

// The comparison itself: it sees results, and it sees a difference where
// the machine's flag rules differ from the hardware's on purpose (SF and OF
// of an 8-bit add follow the 32-bit sum of the sign-extended bytes).
TEST(NativeCompare, SeesResultsAndADeliberateFlagDifference) {
  // The steps are written out here instead of calling compare_batch, because the second sequence
  // is expected to differ and would be reported as a failure.
  std::vector<Sequence> seqs = {
      hand("moves", "movl $5, %eax\n movl $0x1234, 0x200010"),
      hand("8-bit add overflow", "movb $0x7f, %al\n addb $1, %al"),
  };
  Work work;
  ASSERT_FALSE(work.dir.empty());
  NativeBatch batch = run_native(seqs, work.dir);
  ASSERT_EQ(batch.error, "");
  MachineState host = batch.results[0], emulated = run_emulated(seqs[0], 0, batch.code);
  // Both sides are held to literal values as well, since two runs that did nothing would also
  // compare equal.
  EXPECT_EQ(host.regs[EAX], 5u);
  EXPECT_EQ(emulated.regs[EAX], 5u);
  // The area is indexed from AREA_BASE, and the store is little-endian: 0x1234 at 0x200010 puts
  // 0x34 at offset 0x10 and 0x12 at 0x11.
  EXPECT_EQ(host.area[0x10], 0x34);
  EXPECT_EQ(emulated.area[0x11], 0x12);
  EXPECT_EQ(compare_states(seqs[0], host, emulated), "");

  host = batch.results[1];
  emulated = run_emulated(seqs[1], 1, batch.code);
  // Masked to al, because the upper three bytes still hold the baseline's 0x0a0a0a.
  EXPECT_EQ(host.regs[EAX] & 0xff, 0x80u);
  // 0x7f + 1 is 0x80: negative and overflowed in 8 bits, but plain 128 as a 32-bit sum, so the
  // emulator clears both flags. SF != OF is false on both sides, so no line for LT appears. The
  // text is matched exactly, so a change to compare_states' format must be made here too.
  EXPECT_EQ(compare_states(seqs[1], host, emulated), "  SF: host 1, emulator 0\n  OF: host 1, emulator 0\n");
  work.remove_if_passed();
}

}  // namespace
