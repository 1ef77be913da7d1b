// ELF guest images, end to end: the kit's ELF runs as its flat image does,
// segments land at their physical addresses with the rest zero-filled, and
// files that are not such an image are refused by name.
#include "run_program.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Load {
  uint32_t paddr;
  std::vector<uint8_t> bytes;
  uint32_t memsz;
};

void put16(std::vector<uint8_t> &f, size_t at, uint16_t v) { std::memcpy(&f[at], &v, 2); }
void put32(std::vector<uint8_t> &f, size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); }

// An ELF32 i386 executable with one PT_LOAD per entry (and one PT_NOTE first,
// which the loader skips).
std::vector<uint8_t> make_elf(uint32_t entry, const std::vector<Load> &loads) {
  const size_t phnum = loads.size() + 1, data_at = 52 + 32 * phnum;
  std::vector<uint8_t> f(data_at);
  const uint8_t ident[] = {0x7f, 'E', 'L', 'F', 1, 1, 1};
  std::memcpy(f.data(), ident, sizeof ident);
  put16(f, 16, 2);  // ET_EXEC
  put16(f, 18, 3);  // EM_386
  put32(f, 20, 1);
  put32(f, 24, entry);
  put32(f, 28, 52); // program headers right after the header
  put16(f, 40, 52);
  put16(f, 42, 32);
  put16(f, 44, (uint16_t)phnum);
  put32(f, 52, 4); // PT_NOTE
  for (size_t i = 0; i < loads.size(); i++) {
    size_t ph = 52 + 32 * (i + 1);
    put32(f, ph, 1); // PT_LOAD
    put32(f, ph + 4, (uint32_t)f.size());
    put32(f, ph + 8, loads[i].paddr + 0x40000000); // vaddr differs: paddr counts
    put32(f, ph + 12, loads[i].paddr);
    put32(f, ph + 16, (uint32_t)loads[i].bytes.size());
    put32(f, ph + 20, loads[i].memsz);
    f.insert(f.end(), loads[i].bytes.begin(), loads[i].bytes.end());
  }
  return f;
}

std::string write_temp(const std::vector<uint8_t> &bytes) {
  char path[] = "/tmp/quix-elf-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != (ssize_t)bytes.size()) return "";
  close(fd);
  return path;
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
  std::string path = write_temp(make_elf(0x00345678, {{0x300000, ones, 16},
                                                      {0x300004, words, 8},
                                                      {0x7fffffc, words, 4}}));
  ASSERT_NE(path, "");
  RunResult r = run_program({QUIX_HEADLESS_PATH, path},
                            {"x 16 0x300000\nx 4 0x7fffffc\ninfo r\n", 30, {}, ""});
  unlink(path.c_str());
  EXPECT_NE(r.out.find("\n0x00300000: ffffffff 44332211 00000000 ffffffff \n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n0x07fffffc: 44332211 \n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("%eip=[32b=0x00345678, L16b=0x5678]"), std::string::npos) << r.out;
  EXPECT_EQ(r.exit_code, 0);
}

TEST(ElfImage, NotAnImageIsRefusedByName) {
  std::vector<uint8_t> good = make_elf(0x100000, {{0x100000, {0xd6}, 1}});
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
      {make_elf(0x100000, {{0x100000, {1, 2}, 1}}), "a segment lies outside the file"},
      {make_elf(0, {{0x7fffff0, {0xd6}, 0x20}}),
       "has a segment of 0x20 bytes at 0x07fffff0, outside guest memory"},
      {make_elf(0, {{0xfffffff0, {0xd6}, 0x20}}), "outside guest memory"},
  };
  for (const Case &c : cases) {
    std::string path = write_temp(c.file);
    ASSERT_NE(path, "");
    RunResult r = run_program({QUIX_HEADLESS_PATH, "-b", path});
    unlink(path.c_str());
    EXPECT_EQ(r.exit_code, 1) << c.problem;
    EXPECT_NE(r.err.find("The image '" + path + "' "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.problem), std::string::npos) << r.err;
  }
}

} // namespace
