#include "elf_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t ELF32_HEADER = 52;
constexpr uint16_t ET_EXEC_TYPE = 2, EM_386_MACHINE = 3;

uint16_t le16(const unsigned char *p) { return (uint16_t)(p[0] | p[1] << 8); }

}  // namespace

std::string elf_executable_problem(const char *file) {
  int fd = open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string("cannot open: ") + std::strerror(errno);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return "not a regular file";
  }
  unsigned char h[ELF32_HEADER] = {};
  ssize_t n = pread(fd, h, sizeof h, 0);
  close(fd);
  const char *const WRONG = "not an ELF32 i386 executable";
  if (n != (ssize_t)sizeof h || std::memcmp(h, "\177ELF", 4) != 0) return WRONG;
  // ELFCLASS32, little-endian, an executable for the i386.
  if (h[4] != 1 || h[5] != 1 || le16(h + 16) != ET_EXEC_TYPE || le16(h + 18) != EM_386_MACHINE) return WRONG;
  return "";
}
