// The CPU test programs on the emulator and on the host processor, and the
// instruction-subset check of every guest image.
#include "guest_images.h"
#include "opcode_subset.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char *const GOOD_TRAP = "\33[1;31mquix: HIT GOOD TRAP\33[0m";

class CpuTestProgram : public testing::TestWithParam<const char *> {};

TEST_P(CpuTestProgram, RunsToGoodTrap) {
  RunResult r = run_program({QUIX_HEADLESS_PATH, "-b", guest_image(GetParam())}, {"", 60, {}, ""});
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find(GOOD_TRAP), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.out.find("FAIL: "), std::string::npos) << r.out;
}

// The same source built as a 32-bit Linux program prints the same lines on
// the host processor as on the emulator, right before the trap report.
TEST_P(CpuTestProgram, PrintsWhatTheHostProcessorPrints) {
  std::string native = std::string(QUIX_GUEST_DIR) + "/" + GetParam() + ".native";
  RunResult host = run_program({native});
  ASSERT_EQ(host.signal, 0);
  ASSERT_EQ(host.exit_code, 0) << host.out;
  ASSERT_NE(host.out.find(" = 0x"), std::string::npos) << host.out;

  RunResult emulated = run_program({QUIX_HEADLESS_PATH, "-b", guest_image(GetParam())}, {"", 60, {}, ""});
  ASSERT_FALSE(emulated.timed_out);
  EXPECT_NE(emulated.out.find(host.out + GOOD_TRAP), std::string::npos)
      << "host processor:\n" << host.out << "\nemulator:\n" << emulated.out << emulated.err;
}

INSTANTIATE_TEST_SUITE_P(All, CpuTestProgram, testing::ValuesIn(cpu_test_programs),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

class GuestImage : public testing::TestWithParam<GuestImageFiles> {};

TEST_P(GuestImage, KeepsToTheInstructionSubset) {
  RunResult r = run_program({QUIX_OPCHECK_PATH, GetParam().elf});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(All, GuestImage, testing::ValuesIn(all_guest_images),
                         [](const testing::TestParamInfo<GuestImageFiles> &info) { return std::string(info.param.name); });

TEST(OpcodeChecker, ListsEachOffendingInstructionWithItsAddressSourceLineAndHint) {
  RunResult r = run_program({QUIX_OPCHECK_PATH, OPCHECK_FIXTURE});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("7 instructions the machine does not run"), std::string::npos) << r.err;
  // Each finding is a line of its own, then its source line and its hint,
  // indented.
  struct Finding { std::string line, at, hint; };
  std::vector<Finding> findings;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("    at ", 0) == 0 && !findings.empty()) findings.back().at = line.substr(7);
    else if (line.rfind("    hint: ", 0) == 0 && !findings.empty()) findings.back().hint = line.substr(10);
    else findings.push_back({line, "", ""});
  }
  // Address and bytes, then objdump's own text (which varies between
  // versions), then the reason; the line of fixtures/forbidden.S; the start
  // of the hint.
  struct Expected { const char *where, *reason; int line; const char *hint; };
  const Expected expected[] = {
      {"0x00100005: f3 a4\t", "(prefix 0xf3)", 7, "a string instruction with rep"},
      {"0x00100007: 93\t", "(opcode 0x93 is not implemented)", 8, ""},
      {"0x00100008: 98\t", "(opcode 0x98 is a stub)", 9, "cwtl sign-extends %ax"},
      {"0x00100009: 7a 00\t", "(opcode 0x7a tests the parity flag)", 10, "parity tests"},
      {"0x0010000b: c1 c8 03\t", "(opcode 0xc1 /1 is not implemented)", 11, "a rotate right: use quix_rotr32"},
      {"0x0010000e: 0f ac d9 01\t", "(opcode 0x0f 0xac is not implemented)", 12, "a 64-bit shift: use quix_shl64"},
      // Bytes the assembler was given as data have no line of their own.
      {"0x00100015: 66 e8 00 00\t", "(0x66 before 0xe8: no 16-bit immediate or displacement)", 0, ""},
  };
  ASSERT_EQ(findings.size(), sizeof expected / sizeof expected[0]) << r.out;
  const std::string prefix = std::string(OPCHECK_FIXTURE) + ": ";
  for (size_t i = 0; i < findings.size(); i++) {
    const std::string &line = findings[i].line;
    std::string reason = expected[i].reason;
    EXPECT_EQ(line.rfind(prefix + expected[i].where, 0), 0u) << line;
    EXPECT_GE(line.size(), reason.size());
    EXPECT_EQ(line.substr(line.size() - std::min(line.size(), reason.size())), reason) << line;
    if (expected[i].line) {
      EXPECT_EQ(findings[i].at, std::string(QUIX_SOURCE_DIR) + "/tests/guest/fixtures/forbidden.S:" +
                                    std::to_string(expected[i].line)) << line;
    }
    if (*expected[i].hint) {
      EXPECT_EQ(findings[i].hint.rfind(expected[i].hint, 0), 0u) << line << "\n" << findings[i].hint;
    } else {
      EXPECT_EQ(findings[i].hint, "") << line;
    }
  }
}

TEST(OpcodeChecker, RefusesAFileItCannotRead) {
  RunResult r = run_program({QUIX_OPCHECK_PATH, std::string(QUIX_BINARY_DIR) + "/no-such-file.elf"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("no-such-file.elf: cannot open"), std::string::npos) << r.err;
}

// objdump would check the wrong file, or take the name for its options.
TEST(OpcodeChecker, RefusesAFileThatIsNotAnI386Executable) {
  for (const std::string &file : {std::string("/bin/true"), std::string(OPCHECK_FIXTURE_OBJECT),
                                  std::string(QUIX_SOURCE_DIR) + "/README.md"}) {
    RunResult r = run_program({QUIX_OPCHECK_PATH, file});
    EXPECT_EQ(r.exit_code, 2) << file << "\n" << r.out << r.err;
    EXPECT_EQ(r.out, "") << file;
    EXPECT_NE(r.err.find(file + ": not an ELF32 i386 executable"), std::string::npos) << r.err;
  }
}

// objdump reads a name that starts with @ as a file of further arguments;
// the checker must look at the file of that name.
TEST(OpcodeChecker, ChecksAFileWhoseNameLooksLikeAnOption) {
  std::string dir = testing::TempDir() + "opcheck-names";
  ASSERT_EQ(run_program({"/bin/mkdir", "-p", dir}).exit_code, 0);
  for (const char *name : {"@forbidden.elf", "-forbidden.elf"}) {
    ASSERT_EQ(run_program({"/bin/cp", OPCHECK_FIXTURE, dir + "/" + name}).exit_code, 0);
    RunResult r = run_program({QUIX_OPCHECK_PATH, name}, {"", 30, {}, dir});
    EXPECT_EQ(r.exit_code, 1) << name << "\n" << r.err;
    EXPECT_NE(r.err.find(std::string(name) + ": 7 instructions the machine does not run"), std::string::npos)
        << name << "\n" << r.err;
  }
}

struct SubsetCase {
  const char *name;
  std::vector<uint8_t> bytes;
  const char *reason;  // "" when the instruction runs
};

TEST(OpcodeChecker, JudgesOpcodesPrefixesAndGroupEntries) {
  const SubsetCase cases[] = {
      {"mov imm to eax", {0xb8, 1, 0, 0, 0}, ""},
      {"operand size prefix", {0x66, 0xb8, 1, 0}, ""},
      {"two prefixes", {0x66, 0x66, 0x90}, ""},
      {"movzx", {0x0f, 0xb6, 0xc0}, ""},
      {"jcc rel32", {0x0f, 0x84, 0, 0, 0, 0}, ""},
      {"sete", {0x0f, 0x94, 0xc0}, ""},
      {"push r/m", {0xff, 0x34, 0x24}, ""},
      {"call r/m far form", {0xff, 0x18}, ""},
      {"shl", {0xc1, 0xe0, 3}, ""},
      {"sar by cl", {0xd3, 0xf8}, ""},
      {"rol", {0xd1, 0xc0}, ""},
      {"neg", {0xf7, 0xd8}, ""},
      {"test imm", {0xf6, 0xc1, 1}, ""},
      {"dec byte", {0xfe, 0xc8}, ""},
      {"imul3 byte immediate", {0x6b, 0xc0, 3}, ""},
      {"jecxz", {0xe3, 0}, ""},
      {"16-bit push imm8", {0x66, 0x6a, 1}, ""},
      {"trap", {0xd6}, ""},
      {"ff /7", {0xff, 0x38}, "opcode 0xff /7 is not implemented"},
      {"f6 /1", {0xf6, 0x08}, "opcode 0xf6 /1 is not implemented"},
      {"fe /2", {0xfe, 0x10}, "opcode 0xfe /2 is not implemented"},
      {"ror", {0xc1, 0xc8, 3}, "opcode 0xc1 /1 is not implemented"},
      {"rcl", {0xd1, 0xd0}, "opcode 0xd1 /2 is not implemented"},
      {"group 7", {0x0f, 0x01, 0x10}, "opcode 0x0f 0x01 is not implemented"},
      {"syscall page", {0x0f, 0x05}, "opcode 0x0f 0x05 is not implemented"},
      {"int", {0xcd, 0x80}, "opcode 0xcd is not implemented"},
      {"pusha", {0x60}, "opcode 0x60 is a stub"},
      {"popa", {0x61}, "opcode 0x61 is a stub"},
      {"cwtl", {0x98}, "opcode 0x98 is a stub"},
      {"jnp", {0x7b, 0}, "opcode 0x7b tests the parity flag"},
      {"setp", {0x0f, 0x9a, 0xc0}, "opcode 0x0f 0x9a tests the parity flag"},
      {"jp rel32", {0x0f, 0x8a, 0, 0, 0, 0}, "opcode 0x0f 0x8a tests the parity flag"},
      {"rep", {0xf3, 0xa5}, "prefix 0xf3"},
      {"lock", {0xf0, 0x01, 0x00}, "prefix 0xf0"},
      {"cs nop padding", {0x2e, 0x8d, 0xb4, 0x26, 0, 0, 0, 0}, "prefix 0x2e"},
      {"address size", {0x67, 0x8b, 0x00}, "prefix 0x67"},
      {"prefix after 0x66", {0x66, 0xf3, 0xa5}, "prefix 0xf3"},
      {"16-bit call", {0x66, 0xe8, 0, 0}, "0x66 before 0xe8: no 16-bit immediate or displacement"},
      {"16-bit push imm", {0x66, 0x68, 0, 0}, "0x66 before 0x68: no 16-bit immediate or displacement"},
      {"16-bit ret", {0x66, 0xc3}, "0x66 before 0xc3: no 16-bit call or return"},
      {"16-bit jcc rel", {0x66, 0x0f, 0x85, 0, 0}, "0x66 before a jcc with a 32-bit displacement"},
      {"lone prefix", {0x66}, "prefix without an instruction"},
  };
  for (const SubsetCase &c : cases) EXPECT_EQ(opcode_subset_violation(c.bytes), c.reason) << c.name;
}

TEST(OpcodeChecker, ReadsAddressesAndBytesFromAListing) {
  const std::string listing =
      "\nprog.elf:     file format elf32-i386\n\nDisassembly of section .text:\n\n"
      "00100000 <_start>:\n"
      "  100000:\tbc 00 00 00 08                                  \tmov    $0x8000000,%esp\n"
      "  10000f:\td6                                              \t(bad)\n"
      "main():\n"
      "/home/me/prog.c:12 (discriminator 2)\n"
      "  1000a4:\t86 e0                                           \txchg   %ah,%al\n"
      "001000b0 <helper>:\n"
      "  1000b0:\t0f a5 c2                                        \tshld   %cl,%eax,%edx\n";
  size_t count = 0;
  std::vector<OpcodeFinding> findings = check_listing(listing, &count);
  EXPECT_EQ(count, 4u);
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0].address, 0x1000a4u);
  EXPECT_EQ(findings[0].bytes, "86 e0");
  EXPECT_EQ(findings[0].text, "xchg   %ah,%al");
  EXPECT_EQ(findings[0].source, "/home/me/prog.c:12");
  // objdump repeats no line, not even at a function's label.
  EXPECT_EQ(findings[1].source, "/home/me/prog.c:12");
  EXPECT_NE(findings[1].hint.find("quix_shl64"), std::string::npos);
}

TEST(OpcodeChecker, HintsWhatOrdinaryCLeavesTheSubsetFor) {
  const struct { std::vector<uint8_t> bytes; const char *helper; } cases[] = {
      {{0x0f, 0xa5, 0xc2}, "quix_shl64"}, {{0x0f, 0xad, 0xd0}, "quix_shr64"},
      {{0x0f, 0xa4, 0xc2, 5}, "quix_sar64"}, {{0xd3, 0xc8}, "quix_rotr32"},
      {{0xd1, 0xc8}, "quix_rotr32"}, {{0x86, 0xe0}, "quix_bswap16"},
      {{0x0f, 0xa3, 0xc1}, "quix_bit"}, {{0x0f, 0xba, 0xe0, 0x0f}, "quix_bit"},
      {{0x98}, "quix_sext16"}, {{0x0f, 0xc8}, "quix_bswap32"},
      {{0xf3, 0xa5}, "memcpy"}, {{0x66, 0xf3, 0xab}, "memset"},
      {{0xdd, 0x45, 0x08}, "no FPU"}, {{0x0f, 0x44, 0xc1}, "-march=i386"},
  };
  for (const auto &c : cases)
    EXPECT_NE(opcode_subset_hint(c.bytes).find(c.helper), std::string::npos) << c.helper;
  EXPECT_EQ(opcode_subset_hint({0x93}), "");
}

}  // namespace
