// Small ELF32 i386 executables written out for a test run.
#ifndef QUIX_TEST_ELF_FIXTURE_H
#define QUIX_TEST_ELF_FIXTURE_H

#include <cstdint>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

struct Load {
  uint32_t paddr;
  std::vector<uint8_t> bytes;
  uint32_t memsz;
};

inline void put16(std::vector<uint8_t> &f, size_t at, uint16_t v) { std::memcpy(&f[at], &v, 2); }
inline void put32(std::vector<uint8_t> &f, size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); }

// One PT_LOAD per entry, each linked at vaddr_shift above its physical
// address (so that a loader using p_vaddr shows), and one PT_NOTE first,
// which the loader skips. The entry is a virtual address.
inline std::vector<uint8_t> make_elf(uint32_t entry, const std::vector<Load> &loads,
                                     uint32_t vaddr_shift = 0x40000000) {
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
    put32(f, ph + 8, loads[i].paddr + vaddr_shift);
    put32(f, ph + 12, loads[i].paddr);
    put32(f, ph + 16, (uint32_t)loads[i].bytes.size());
    put32(f, ph + 20, loads[i].memsz);
    f.insert(f.end(), loads[i].bytes.begin(), loads[i].bytes.end());
  }
  return f;
}

// The path of a new temporary file holding the bytes, or "" on failure.
inline std::string write_temp(const std::vector<uint8_t> &bytes) {
  char path[] = "/tmp/quix-elf-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "";
  bool ok = write(fd, bytes.data(), bytes.size()) == (ssize_t)bytes.size();
  close(fd);
  if (!ok) unlink(path);
  return ok ? path : "";
}

#endif
