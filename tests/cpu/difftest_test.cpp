// The reference-side entry points of differential testing.
#include "machine.h"

#include "difftest.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace {

const char *const entry_points[] = {
    "difftest_memcpy_from_dut", "difftest_getregs", "difftest_setregs",
    "difftest_exec",            "difftest_init",    "init_difftest",
    "difftest_skip_ref",        "difftest_skip_dut", "difftest_step",
};

// Names of the symbols an nm listing defines, without their versions. The
// C++ library's templates that QUIX's objects instantiate are the library's:
// where it is a shared library (the sanitizer builds), the loader must see
// one copy of each.
std::set<std::string> defined_names(const std::vector<std::string> &nm_argv) {
  RunResult r = run_program(nm_argv);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::set<std::string> names;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::string name = line.substr(line.rfind(' ') + 1);
    bool in_std = name.rfind("_ZSt", 0) == 0 || name.rfind("_ZNSt", 0) == 0 ||
                  name.rfind("_ZNKSt", 0) == 0;
    if (!name.empty() && name.back() != ':' && !in_std)
      names.insert(name.substr(0, name.find('@')));
  }
  return names;
}

// Of the symbols QUIX defines, the programs export the nine entry points
// and nothing else: a reference's global of the same name as one of
// QUIX's (cpu, pmem ...) must stay the reference's own.
TEST(Difftest, BothProgramsExportTheNineEntryPointsAndNothingElseOfTheirs) {
  const std::pair<const char *, const char *> programs[] = {
      {QUIX_PATH, QUIX_DISPLAY_OBJECTS}, {QUIX_HEADLESS_PATH, QUIX_HEADLESS_OBJECTS}};
  const std::set<std::string> entries(std::begin(entry_points), std::end(entry_points));
  for (const auto &[program, objects] : programs) {
    std::vector<std::string> nm_core{QUIX_NM, "--defined-only", "--extern-only"};
    std::istringstream list(objects);
    for (std::string object; std::getline(list, object, '|');) nm_core.push_back(object);
    std::set<std::string> own = defined_names(nm_core);
    ASSERT_TRUE(own.count("cpu") && own.count("pmem") && own.count("difftest_exec")) << objects;
    std::set<std::string> exported_own;
    for (const std::string &name : defined_names({QUIX_NM, "-D", "--defined-only", program}))
      if (own.count(name)) exported_own.insert(name);
    EXPECT_EQ(exported_own, entries) << program;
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

// The mismatch report's length table against the decoder: an instruction
// that does not jump advances eip by its length.
TEST(Difftest, InstructionLengthsAgreeWithTheDecoder) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t length;
    bool jumps;
  };
  const Case cases[] = {
      {{0x01, 0xd8}, 2, false},                                     // add eax, ebx
      {{0x8b, 0x45, 0x08}, 3, false},                               // mov eax, [ebp+8]
      {{0x8b, 0x84, 0x24, 0x00, 0x01, 0x00, 0x00}, 7, false},       // mov eax, [esp+0x100]
      {{0x8b, 0x04, 0x8d, 0x00, 0x20, 0x00, 0x00}, 7, false},       // mov eax, [ecx*4+0x2000]
      {{0x8b, 0x05, 0x00, 0x20, 0x00, 0x00}, 6, false},             // mov eax, [0x2000]
      {{0xa1, 0x00, 0x20, 0x00, 0x00}, 5, false},                   // mov eax, moffs
      {{0x66, 0xb8, 0x34, 0x12}, 4, false},                         // mov ax, 0x1234
      {{0x66, 0x81, 0xc3, 0x34, 0x12}, 5, false},                   // add bx, 0x1234
      {{0xc7, 0x44, 0x24, 0x04, 0x01, 0x00, 0x00, 0x00}, 8, false}, // mov dword [esp+4], 1
      {{0x83, 0xc0, 0x01}, 3, false},                               // add eax, 1
      {{0xf6, 0xc3, 0x01}, 3, false},                               // test bl, 1
      {{0xf7, 0xc3, 0x01, 0x00, 0x00, 0x00}, 6, false},             // test ebx, 1
      {{0xf7, 0xd8}, 2, false},                                     // neg eax
      {{0x0f, 0xb6, 0xc3}, 3, false},                               // movzx eax, bl
      {{0x0f, 0xaf, 0xc3}, 3, false},                               // imul eax, ebx
      {{0x6b, 0xc3, 0xfd}, 3, false},                               // imul eax, ebx, -3
      {{0x69, 0xc3, 0x00, 0x01, 0x00, 0x00}, 6, false},             // imul eax, ebx, 0x100
      {{0xc1, 0xe0, 0x04}, 3, false},                               // shl eax, 4
      {{0xe5, 0x48}, 2, false},                                     // in eax, 0x48
      {{0xe8, 0x00, 0x01, 0x00, 0x00}, 5, true},                    // call rel32
      {{0xeb, 0x10}, 2, true},                                      // jmp rel8
      {{0x0f, 0x84, 0x00, 0x01, 0x00, 0x00}, 6, true},              // jz rel32
      {{0xc2, 0x08, 0x00}, 3, true},                                // ret 8
      {{0x9a, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00}, 7, true},        // 0x9a: offset and selector
      {{0xea, 0x00, 0x20, 0x00, 0x00}, 5, true},                    // 0xea: the offset only
      {{0xe3, 0x10}, 2, true},                                      // jecxz
      {{0xff, 0xd0}, 2, true},                                      // call eax
  };
  for (const Case &c : cases) {
    reset_machine(c.bytes);
    for (int r : {EAX, ECX, EDX, EBX, EBP, ESI, EDI}) cpu.gpr[r]._32 = 0x2000;
    EXPECT_EQ(difftest_instruction_length(CODE), c.length) << std::hex << (int)c.bytes[0];
    if (c.jumps) continue;
    cpu_exec(1);
    EXPECT_EQ(cpu.eip - CODE, c.length) << std::hex << (int)c.bytes[0];
  }
}

// The length table held to the opcode tables: every row of every model
// (each group entry, with and without 0x66, each prefix row in front of an
// add to memory) is decoded and run out of line, and the fetch position it
// ends at is the length the mismatch report shows.
struct fatal_stop {};
[[noreturn]] void throw_fatal_stop() { throw fatal_stop{}; }

template <Model M> void lengths_agree_with_every_row(const char *model) {
  Model saved = cpu_model;
  cpu_model = M;
  quix_fatal_hook = throw_fatal_stop;
  const std::vector<uint8_t> add_to_memory = {0x01, 0x05, 0x00, 0x20, 0x00, 0x00};
  auto check = [&](const std::vector<uint8_t> &bytes, const std::string &row) {
    reset_machine(bytes);
    for (int r : {ECX, EBX, ESP, EBP, ESI, EDI}) cpu.gpr[r]._32 = 0x2000;
    cpu.eax = 0x20;  // divisions by the byte 0xff below fit
    cpu.edx = 0;
    std::memset(pmem + 0x2000, 0xff, 16);
    decoding.next_eip = CODE;
    quix_state.store(RUNNING);
    try {
      testing::internal::CaptureStdout();
      dispatch<M>(&decoding.next_eip);
      testing::internal::GetCapturedStdout();
    } catch (...) {
      // A fatal stop (q86's stubs, 16-bit relative jumps) or the 16-bit call
      // and return: instructions that QUIX does not run have no length.
      testing::internal::GetCapturedStdout();
      return;
    }
    quix_state.store(STOP);
    EXPECT_EQ(difftest_instruction_length(CODE), decoding.next_eip - CODE) << model << " row " << row;
  };
  char name[32];
  for (unsigned op = 0; op < 512; op++) {
    const OpcodeEntry &row = opcode_table<M>[op];
    if (row.execute == EHelperImpl::inv || op == 0x0f) continue;
    std::vector<uint8_t> head;
    if (op >= 0x100) head = {0x0f};
    head.push_back((uint8_t)op);
    if (row.decode == nullptr && (row.execute == EHelperImpl::operand_size<M> || op == 0xf0 || op == 0xf2 || op == 0xf3)) {
      std::snprintf(name, sizeof name, "0x%03x", op);
      head.insert(head.end(), add_to_memory.begin(), add_to_memory.end());
      check(head, name);
      continue;
    }
    const OpcodeEntry *group = group_table_of<M>(row.execute);
    bool modrm = group || (row.decode && DHelperImpl::reads_modrm(row.decode));
    for (int entry = group ? 0 : -1; entry < (group ? 8 : 0); entry++) {
      if (group && group[entry].execute == EHelperImpl::inv) continue;
      for (bool prefixed : {false, true}) {
        std::vector<uint8_t> bytes;
        if (prefixed) bytes.push_back(0x66);
        bytes.insert(bytes.end(), head.begin(), head.end());
        if (modrm) bytes.insert(bytes.end(), {(uint8_t)((entry < 0 ? 0 : entry) << 3 | 5), 0x00, 0x20, 0x00, 0x00});
        bytes.insert(bytes.end(), 8, 0x01);  // immediates; small counts and displacements
        std::snprintf(name, sizeof name, "0x%03x%s%s", op, entry < 0 ? "" : (" /" + std::to_string(entry)).c_str(),
                      prefixed ? " under 0x66" : "");
        check(bytes, name);
      }
    }
  }
  quix_fatal_hook = nullptr;
  cpu_model = saved;
}

TEST(Difftest, InstructionLengthsAgreeWithEveryRowOfEveryModel) {
  lengths_agree_with_every_row<Model::q86>("q86");
  lengths_agree_with_every_row<Model::i386>("i386");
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
