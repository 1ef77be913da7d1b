/*
 * Reads just enough of an ELF file to tell whether it is a 32-bit i386 executable and which model
 * its note names. The header is checked first, then the section table, then the section names, and
 * only then the note. Each offset and size comes from the file itself, so each read goes through
 * one helper that checks it against the file's length. A missing or malformed section table is no
 * error: both model fields just stay empty.
 */
#include "elf_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t ELF32_HEADER = 52, SECTION_HEADER = 40;
constexpr uint16_t ET_EXEC_TYPE = 2, EM_386_MACHINE = 3;
constexpr uint32_t SHT_NOTE_TYPE = 7, NOTE_MODEL_TYPE = 1;
// The model's name is short; a section larger than this is no model note.
constexpr uint32_t NOTE_MAX = 256, NAMES_MAX = 1 << 24;

uint16_t le16(const unsigned char *p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

bool read_at(int fd, uint64_t offset, size_t size, std::vector<unsigned char> *out, uint64_t file_size) {
  // Subtracting after the first test avoids a sum that could wrap: in a 100-byte file, offset 90
  // with size 20 fails because 20 > 10.
  if (offset > file_size || size > file_size - offset) return false;
  out->assign(size, 0);
  return size == 0 || pread(fd, out->data(), size, (off_t)offset) == (ssize_t)size;
}

// The desc of the model note in this section's bytes, or "" with *problem set.
std::string note_model(const std::vector<unsigned char> &note, std::string *problem) {
  *problem = "its .note.quix is not one QUIX note naming a model";
  if (note.size() < 12) return "";
  uint32_t namesz = le32(&note[0]), descsz = le32(&note[4]), type = le32(&note[8]);
  // The name's length counts its NUL, and its 5 bytes are padded to 8, so the desc starts at 12 +
  // 8 = 20.
  if (namesz != 5 || type != NOTE_MODEL_TYPE || note.size() < 20 || std::memcmp(&note[12], "QUIX", 5) != 0) return "";
  // For "q86" descsz is 4 and the note at least 24 bytes. Zero is refused first, as the last-byte
  // test would otherwise look before the desc.
  if (descsz == 0 || descsz > note.size() - 20 || note[20 + descsz - 1] != 0) return "";
  std::string model(reinterpret_cast<const char *>(&note[20]), descsz - 1);
  if (model.find('\0') != std::string::npos) return "";
  problem->clear();
  return model;
}

}  // namespace

ElfFacts read_elf_facts(const char *file) {
  ElfFacts facts;
  int fd = open(file, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    facts.problem = std::string("cannot open: ") + std::strerror(errno);
    return facts;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    facts.problem = "not a regular file";
    return facts;
  }
  const uint64_t size = (uint64_t)st.st_size;
  std::vector<unsigned char> h;
  // ELFCLASS32, little-endian, an executable for the i386.
  if (!read_at(fd, 0, ELF32_HEADER, &h, size) || std::memcmp(h.data(), "\177ELF", 4) != 0 || h[4] != 1 ||
      h[5] != 1 || le16(&h[16]) != ET_EXEC_TYPE || le16(&h[18]) != EM_386_MACHINE) {
    close(fd);
    facts.problem = "not an ELF32 i386 executable";
    return facts;
  }
  // The section headers and their names, if they are there and sound.
  uint32_t shoff = le32(&h[32]);
  uint16_t shentsize = le16(&h[46]), shnum = le16(&h[48]), shstrndx = le16(&h[50]);
  std::vector<unsigned char> sections, names;
  // An shstrndx below shnum keeps the strtab pointer inside the table just read.
  if (shoff && shnum && shentsize == SECTION_HEADER && shstrndx < shnum &&
      read_at(fd, shoff, (size_t)shnum * SECTION_HEADER, &sections, size)) {
    const unsigned char *strtab = &sections[(size_t)shstrndx * SECTION_HEADER];
    if (le32(strtab + 20) <= NAMES_MAX && read_at(fd, le32(strtab + 16), le32(strtab + 20), &names, size)) {
      static const char NOTE_NAME[] = ".note.quix";
      for (size_t s = 0; s < shnum; s++) {
        const unsigned char *sh = &sections[s * SECTION_HEADER];
        uint32_t name = le32(sh);
        // The comparison takes in the terminating NUL, 11 bytes in all, so a longer name with this
        // prefix does not match.
        if (name >= names.size() || names.size() - name < sizeof NOTE_NAME ||
            std::memcmp(&names[name], NOTE_NAME, sizeof NOTE_NAME) != 0)
          continue;
        std::vector<unsigned char> note;
        if (le32(sh + 4) != SHT_NOTE_TYPE || le32(sh + 20) > NOTE_MAX || !read_at(fd, le32(sh + 16), le32(sh + 20), &note, size))
          facts.note_problem = "its .note.quix is not one QUIX note naming a model";
        else
          facts.model = note_model(note, &facts.note_problem);
        // The first section of this name decides, even when its note is bad.
        break;
      }
    }
  }
  close(fd);
  return facts;
}
