// ELF guest images, end to end: the kit's ELF runs as its flat image does,
// segments land at their physical addresses with the rest zero-filled, the
// guest starts at its entry translated through its segment, and files that
// are not such an image are refused by name.
#include "elf_fixture.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// quix-headless -b on the file, written out for the run; *path is where.
// A file that cannot be written gives exit code -1, which no caller expects.
RunResult run_batch(const std::vector<uint8_t> &file, std::string *path = nullptr) {
  std::string at = write_temp(file);
  if (path != nullptr) *path = at;
  if (at.empty()) return {};
  RunResult r = run_program({QUIX_HEADLESS_PATH, "-b", at});
  unlink(at.c_str());
  return r;
}

TEST(ElfImage, KitImageRunsAsItsFlatImage) {
  RunResult elf = run_program({QUIX_HEADLESS_PATH, "-b", QUIX_GUEST_DIR "/gdb_target.elf"});
  RunResult bin = run_program({QUIX_HEADLESS_PATH, "-b", guest_image("gdb_target")});
  std::regex count("total guest instructions = ([0-9]+)");
  std::smatch e, b;
  std::string elf_out = strip_ansi(elf.out), bin_out = strip_ansi(bin.out);
  ASSERT_TRUE(std::regex_search(elf_out, e, count)) << elf_out << elf.err;
  ASSERT_TRUE(std::regex_search(bin_out, b, count)) << bin_out;
  EXPECT_EQ(e[1], b[1]);
  EXPECT_NE(elf_out.find("total 30\nquix: HIT GOOD TRAP"), std::string::npos) << elf_out;
  EXPECT_EQ(elf.exit_code, 0);
  // The reference gets the loaded segments, not the file's bytes.
  RunResult compared = run_program(
      {QUIX_HEADLESS_PATH, "-b", "-d", QUIX_REF_PATH, QUIX_GUEST_DIR "/gdb_target.elf"});
  EXPECT_NE(strip_ansi(compared.out).find("total 30\nquix: HIT GOOD TRAP"), std::string::npos)
      << compared.out << compared.err;
}

TEST(ElfImage, SegmentsAtTheirPhysicalAddressesZeroFilled) {
  // The second segment's zero fill covers the end of the first one.
  std::vector<uint8_t> ones(16, 0xff), words = {0x11, 0x22, 0x33, 0x44};
  std::string path = write_temp(make_elf(0x40300002, {{0x300000, ones, 16},
                                                      {0x300004, words, 8},
                                                      {0x7fffffc, words, 4}}));
  ASSERT_NE(path, "");
  RunResult r = run_program({QUIX_HEADLESS_PATH, path},
                            {"x 16 0x300000\nx 4 0x7fffffc\ninfo r\n", 30, {}, ""});
  unlink(path.c_str());
  EXPECT_NE(r.out.find("\n0x00300000: ffffffff 44332211 00000000 ffffffff \n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n0x07fffffc: 44332211 \n"), std::string::npos) << r.out;
  // The entry is a virtual address, started at through its segment.
  EXPECT_NE(r.out.find("%eip=[32b=0x00300002, L16b=0x0002]"), std::string::npos) << r.out;
  EXPECT_EQ(r.exit_code, 0);
}

TEST(ElfImage, NotAnImageIsRefusedByName) {
  std::vector<uint8_t> good = make_elf(0x40100000, {{0x100000, {0xd6}, 1}});
  auto with = [&](size_t at, uint8_t v) {
    std::vector<uint8_t> f = good;
    f[at] = v;
    return f;
  };
  struct Case {
    std::vector<uint8_t> file;
    const char *problem;
  } cases[] = {
      {{0x7f, 'E', 'L', 'F'}, "the ELF header is cut short"},
      {with(4, 2), "not a 32-bit file"},
      {with(5, 2), "not little-endian"},
      {with(16, 3), "not an executable"},
      {with(18, 0x3e), "not for the i386"},
      {with(42, 40), "no valid program header table"},
      {with(44, 9), "no valid program header table"},
      {make_elf(0x100000, {}), "no loadable segment"},
      {with(52 + 32 + 4, 0xf0), "a segment lies outside the file"},
      {make_elf(0x40100000, {{0x100000, {1, 2}, 1}}),
       "has a segment whose file size 0x2 exceeds its memory size 0x1"},
      {make_elf(0, {{0x7fffff0, {0xd6}, 0x20}}),
       "has a segment of 0x20 bytes at 0x07fffff0, outside guest memory"},
      {make_elf(0, {{0xfffffff0, {0xd6}, 0x20}}), "outside guest memory"},
      // Where the first instruction would be fetched.
      {make_elf(0x40200000, {{0x100000, {0xd6}, 1}}),
       "has its entry point 0x40200000 outside every loaded segment"},
      {make_elf(0xffffffff, {{0x100000, {0xd6}, 1}}),
       "has its entry point 0xffffffff outside every loaded segment"},
      {make_elf(0x8000000, {{0x100000, {0xd6}, 1}}, 0),
       "has its entry point 0x08000000 outside every loaded segment"},
      {make_elf(0x100000, {{0x100000, {0xd6}, 1}}),
       "has its entry point 0x00100000 outside every loaded segment"},
      {make_elf(0x40100000, {{0x100000, {}, 0}}), "no loadable segment"},
      {make_elf(0x40100001, {{0x100000, {0xd6}, 0x10}}),
       "has its entry point 0x40100001 in a segment's zero fill"},
  };
  for (const Case &c : cases) {
    std::string path;
    RunResult r = run_batch(c.file, &path);
    EXPECT_EQ(r.exit_code, 1) << c.problem;
    EXPECT_NE(r.err.find("The image '" + path + "' "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.problem), std::string::npos) << r.err;
  }
}

// A segment linked where it is not loaded (a higher-half kernel, say) starts
// at its entry's physical address; the last byte the file gives is still a
// valid entry.
TEST(ElfImage, EntryIsTranslatedThroughItsSegment) {
  const std::vector<uint8_t> good_trap = {0x31, 0xc0, 0xd6}; // xor eax, eax; trap
  struct Case {
    std::vector<uint8_t> file;
    const char *end;
  } cases[] = {
      {make_elf(0xc0100000, {{0x100000, good_trap, 0x1000}}, 0xc0000000),
       "quix: HIT GOOD TRAP at eip = 0x00100002\n"},
      {make_elf(0x40200002, {{0x100000, {0xd6}, 1}, {0x200000, good_trap, 0x10}}),
       "quix: HIT (GOOD|BAD) TRAP at eip = 0x00200002\n"},
  };
  for (const Case &c : cases) {
    RunResult r = run_batch(c.file);
    EXPECT_TRUE(std::regex_search(strip_ansi(r.out), std::regex(c.end))) << r.out << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
}

} // namespace
