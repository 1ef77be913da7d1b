/*
 * Checks the layout of the global cpu object and the views onto it: eight general registers
 * followed by eip, with the byte, word and long accessors reaching the same storage. The tests
 * write through one view and read through another, then confirm that neighbouring registers kept
 * their values. The flags are checked through their own accessors and the assembled EFLAGS word.
 * The cpu object and the flags are shared by all tests in the process, so each register test sets
 * the values it needs, while the flag test relies on flags that are still clear.
 */
#include "cpu/reg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

TEST(RegisterFile, NineContiguousWordsInIndexOrder) {
  // Steps through the registers as if they were an array starting at eax, which works only while
  // the fields have no gaps between them.
  uint32_t *words = &cpu.eax;
  uint32_t *named[] = {&cpu.eax, &cpu.ecx, &cpu.edx, &cpu.ebx, &cpu.esp,
                       &cpu.ebp, &cpu.esi, &cpu.edi, &cpu.eip};
  for (int i = 0; i < 9; i++) EXPECT_EQ(named[i], words + i) << "word " << i;
  for (int i = R_EAX; i <= R_EDI; i++) EXPECT_EQ(&reg_l(i), words + i) << "reg_l(" << i << ")";
}

TEST(RegisterFile, ByteAndWordViewsAlias) {
  cpu.eax = 0x11223344;
  EXPECT_EQ(reg_b(R_AL), 0x44);
  EXPECT_EQ(reg_b(R_AH), 0x33);
  EXPECT_EQ(reg_w(R_AX), 0x3344);

  cpu.ebx = 0x11223344;
  reg_b(R_BH) = 0xAB;
  EXPECT_EQ(cpu.ebx, 0x1122AB44u);
  reg_b(R_BL) = 0xCD;
  EXPECT_EQ(cpu.ebx, 0x1122ABCDu);
  reg_w(R_BX) = 0x0102;
  EXPECT_EQ(cpu.ebx, 0x11220102u);

  // Index 4 of the byte view is AH; of the word view it is SP.
  cpu.esp = 0xAAAA5555;
  cpu.eax = 0x0000BE00;
  EXPECT_EQ(reg_b(4), 0xBE);
  EXPECT_EQ(&reg_b(4), &reg_b(R_AH));
  EXPECT_EQ(reg_w(4), 0x5555);
  reg_w(R_SP) = 0x1234;
  EXPECT_EQ(cpu.esp, 0xAAAA1234u);
}

TEST(RegisterFile, EachByteViewWritesOnlyItsByte) {
  struct Case {
    int index;
    uint32_t *word;
    int shift;
  };
  const Case cases[] = {
      {R_AL, &cpu.eax, 0}, {R_CL, &cpu.ecx, 0}, {R_DL, &cpu.edx, 0}, {R_BL, &cpu.ebx, 0},
      {R_AH, &cpu.eax, 8}, {R_CH, &cpu.ecx, 8}, {R_DH, &cpu.edx, 8}, {R_BH, &cpu.ebx, 8},
  };
  for (const Case &c : cases) {
    // Refilled for each case, so that a stray write cannot be hidden by what the previous case
    // left.
    for (int i = R_EAX; i <= R_EDI; i++) reg_l(i) = 0x89abcdef;
    reg_b(c.index) = 0x5a;
    // For AH the shift is 8: 0x89abcdef becomes 0x89ab5aef. For AL it becomes 0x89abcd5a.
    uint32_t want = (0x89abcdefu & ~(0xffu << c.shift)) | (0x5au << c.shift);
    for (int i = R_EAX; i <= R_EDI; i++) {
      // Compares addresses rather than indexes, because byte index 4 belongs to eax and not to
      // register 4.
      uint32_t expected = &reg_l(i) == c.word ? want : 0x89abcdefu;
      EXPECT_EQ(reg_l(i), expected) << "reg_b(" << c.index << ") changed register " << i;
    }
  }
}

TEST(RegisterFile, WordViewWritesOnlyTheLowHalf) {
  // Word and long indexes share one numbering, so i and j name the same register when they are
  // equal.
  for (int i = R_AX; i <= R_DI; i++) {
    for (int j = R_EAX; j <= R_EDI; j++) reg_l(j) = 0xdeadbeef;
    reg_w(i) = 0x0102;
    for (int j = R_EAX; j <= R_EDI; j++)
      EXPECT_EQ(reg_l(j), j == i ? 0xdead0102u : 0xdeadbeefu) << "reg_w(" << i << ")";
  }
}

TEST(RegisterFileDeathTest, IndexOutsideTheEightRegisters) {
  const char *report = "foundation_core_test: include/cpu/reg.h:[0-9]+: int check_reg_index\\(int\\): "
                       "Assertion `index >= 0 && index < 8' failed.\n$";
  EXPECT_EXIT(check_reg_index(8), testing::ExitedWithCode(1), report);
  EXPECT_EXIT(check_reg_index(-1), testing::ExitedWithCode(1), report);
  // Being volatile, the index is unknown to the compiler, so the check has to happen at run time.
  // The report names check_reg_index even when the access goes through reg_b or reg_l.
  volatile int index = 8;
  EXPECT_EXIT(reg_b(index) = 1, testing::ExitedWithCode(1), report);
  EXPECT_EXIT(reg_l(index) = 1, testing::ExitedWithCode(1), report);
}

TEST(RegisterFile, SelfTestLeavesItsSamplesSilently) {
  // reg_test seeds with the current second; replaying the same seed gives the
  // samples it must have left. Retry if the second changed in between.
  for (int attempt = 0; attempt < 5; attempt++) {
    time_t before = time(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    reg_test();
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    CPU_state left = cpu;
    // An unchanged second proves that the seed used in between was equal to before; otherwise the
    // samples cannot be replayed.
    if (time(nullptr) != before) continue;

    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    srand(before);
    // The order of the draws matters: eip takes the first number after seeding, then eax to edi
    // follow by index.
    EXPECT_EQ(left.eip, (uint32_t)rand());
    for (int i = R_EAX; i <= R_EDI; i++) EXPECT_EQ(left.gpr[i]._32, (uint32_t)rand()) << i;
    return;
  }
  FAIL() << "the clock kept moving to a new second";
}

TEST(Flags, StartFalseAndAreSeparate) {
  // Nothing in this process has executed an instruction.
  EXPECT_FALSE(cpu_eflags::get<EFLAGS_CF>());
  EXPECT_FALSE(cpu_eflags::get<EFLAGS_ZF>());
  EXPECT_FALSE(cpu_eflags::get<EFLAGS_SF>());
  EXPECT_FALSE(cpu_eflags::get<EFLAGS_OF>());
  EXPECT_FALSE(cpu_eflags::get<EFLAGS_DF>());
  // PF and AF too, which the i386 model keeps in bytes of their own.
  EXPECT_EQ(eflags_word(), 0x2u);

  // Each flag set alone is its own bit of the EFLAGS word; index 0 is CF
  // and index 6 is DF.
  struct Case {
    const char *name;
    // A reference to the live flag, so assigning through the case changes the emulated state.
    bool &flag;
    uint32_t bit;
  };
  const Case cases[] = {
      {"CF (index 0)", cpu_eflags::get<0>(), 1u << 0}, {"ZF", cpu_eflags::get<EFLAGS_ZF>(), 1u << 6},
      {"SF", cpu_eflags::get<EFLAGS_SF>(), 1u << 7},   {"OF", cpu_eflags::get<EFLAGS_OF>(), 1u << 11},
      {"DF (index 6)", cpu_eflags::get<6>(), 1u << 10},
  };
  // Each flag is cleared again before the next case. Bit 1 of EFLAGS always reads as one, so OF
  // alone gives 0x2 | 0x800 = 0x802.
  for (const Case &c : cases) {
    c.flag = true;
    EXPECT_EQ(eflags_word(), 0x2u | c.bit) << c.name;
    c.flag = false;
  }
  EXPECT_EQ(eflags_word(), 0x2u);
}

} // namespace
