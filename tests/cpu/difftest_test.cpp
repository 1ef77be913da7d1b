// The reference-side entry points of differential testing.
#include "machine.h"

#include "difftest.h"
#include "run_program.h"

#include <gtest/gtest.h>

namespace {

const char *const entry_points[] = {
    "difftest_memcpy_from_dut", "difftest_getregs", "difftest_setregs",
    "difftest_exec",            "difftest_init",    "init_difftest",
    "difftest_skip_ref",        "difftest_skip_dut", "difftest_step",
};

TEST(Difftest, BothProgramsExportTheNineEntryPoints) {
  for (const char *program : {QUIX_PATH, QUIX_HEADLESS_PATH}) {
    RunResult r = run_program({QUIX_NM, "-D", "--defined-only", program});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (const char *name : entry_points)
      EXPECT_NE(r.out.find(std::string(" T ") + name + "\n"), std::string::npos)
          << program << " does not export " << name;
  }
}

TEST(Difftest, GetregsAfterSetregsReturnsTheSameBlockAndLeavesFlags) {
  reset_machine();
  set_flags("CSO");
  uint8_t in[36], out[36];
  for (int i = 0; i < 36; i++) in[i] = (uint8_t)(0x11 * i + 3);
  difftest_setregs(in);
  difftest_getregs(out);
  EXPECT_EQ(std::memcmp(in, out, 36), 0);
  uint32_t eip;
  std::memcpy(&eip, in + 32, 4);
  EXPECT_EQ(cpu.eip, eip);
  EXPECT_EQ(flags(), "CSO");
}

TEST(Difftest, MemcpyFromDutWritesGuestMemory) {
  reset_machine();
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  difftest_memcpy_from_dut(0x5000, (void *)bytes, sizeof bytes);
  EXPECT_EQ(vaddr_read(0x5000, 4), 0x04030201u);
  EXPECT_EQ(vaddr_read(0x5004, 1), 5u);

  difftest_memcpy_from_dut(0x5000, (void *)bytes, 0);
  EXPECT_EQ(vaddr_read(0x5000, 4), 0x04030201u);

  difftest_memcpy_from_dut(PMEM_SIZE - 4, (void *)bytes, 4);
  EXPECT_EQ(pmem[PMEM_SIZE - 1], 4);
}

TEST(Difftest, MemcpyFromDutRefusesARangeOutsideGuestMemory) {
  uint8_t bytes[8] = {};
  EXPECT_EXIT(difftest_memcpy_from_dut(PMEM_SIZE - 4, bytes, 8), testing::ExitedWithCode(1),
              "does not fit in guest memory");
  EXPECT_EXIT(difftest_memcpy_from_dut(0xffffffff, bytes, 2), testing::ExitedWithCode(1),
              "does not fit in guest memory");
}

TEST(Difftest, ExecRunsTheGivenNumberOfInstructions) {
  reset_machine({0x40, 0x40, 0x40, 0x40}); // inc eax
  cpu.eax = 0;
  int64_t before = g_nr_guest_instr.load();
  difftest_exec(3);
  EXPECT_EQ(cpu.eax, 3u);
  EXPECT_EQ(cpu.eip, CODE + 3);
  EXPECT_EQ(g_nr_guest_instr.load(), before + 3);
  EXPECT_EQ(quix_state.load(), STOP);
}

TEST(Difftest, StepAfterSkipDutDoesNothing) {
  reset_machine();
  init_difftest(nullptr, 39);
  difftest_skip_dut();
  difftest_step(CODE);
  EXPECT_EQ(quix_state.load(), STOP);
}

// Without -d no reference is bound; a compared step must not call through null.
TEST(Difftest, StepWithoutAReferenceStops) {
  EXPECT_EXIT(difftest_step(CODE), testing::ExitedWithCode(1), "no reference emulator is bound");
  EXPECT_EXIT(
      {
        difftest_skip_ref();
        difftest_step(CODE);
      },
      testing::ExitedWithCode(1), "no reference emulator is bound");
}

} // namespace
