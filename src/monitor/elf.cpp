// ELF guest images: the header and program headers are checked in full
// before a byte reaches guest memory.
#include "monitor/elf.h"

#include "common.h"
#include "difftest.h"
#include "memory/memory.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint8_t ELF_MAGIC[4] = {0x7f, 'E', 'L', 'F'};
constexpr uint8_t ELFCLASS32 = 1, ELFDATA2LSB = 1;
constexpr uint16_t ET_EXEC = 2, EM_386 = 3;
constexpr uint32_t PT_LOAD = 1;
constexpr size_t EHDR_SIZE = 52, PHDR_SIZE = 32;
// More than any program header table a linker writes for a guest.
constexpr uint32_t MAX_PHNUM = 256;

uint16_t le16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t *p) { return (uint32_t)le16(p) | (uint32_t)le16(p + 2) << 16; }

struct Segment {
  uint32_t offset, vaddr, paddr, filesz, memsz;
};

} // namespace

bool is_elf_image(FILE *fp) {
  uint8_t magic[4];
  bool elf = std::fread(magic, sizeof magic, 1, fp) == 1 && std::memcmp(magic, ELF_MAGIC, 4) == 0;
  std::fseek(fp, 0, SEEK_SET);
  return elf;
}

// A refused image is a fatal stop, as an image that cannot be opened is.
#define REFUSE(...) panic(__VA_ARGS__)

uint32_t load_elf_image(FILE *fp, const char *path, long size) {
  const char *not_i386 = "The image '%s' is not a 32-bit little-endian i386 executable: %s";
  uint8_t eh[EHDR_SIZE];
  if (size < (long)EHDR_SIZE || std::fread(eh, EHDR_SIZE, 1, fp) != 1)
    REFUSE(not_i386, path, "the ELF header is cut short");
  if (eh[4] != ELFCLASS32) REFUSE(not_i386, path, "not a 32-bit file");
  if (eh[5] != ELFDATA2LSB) REFUSE(not_i386, path, "not little-endian");
  if (le16(eh + 16) != ET_EXEC) REFUSE(not_i386, path, "not an executable");
  if (le16(eh + 18) != EM_386) REFUSE(not_i386, path, "not for the i386");

  uint32_t entry = le32(eh + 24), phoff = le32(eh + 28);
  uint32_t phentsize = le16(eh + 42), phnum = le16(eh + 44);
  if (phentsize != PHDR_SIZE || phnum == 0 || phnum > MAX_PHNUM ||
      phoff > (uint64_t)size || (uint64_t)size - phoff < (uint64_t)phnum * PHDR_SIZE)
    REFUSE(not_i386, path, "no valid program header table");

  std::vector<uint8_t> ph(phnum * PHDR_SIZE);
  std::fseek(fp, phoff, SEEK_SET);
  if (std::fread(ph.data(), ph.size(), 1, fp) != 1)
    REFUSE(not_i386, path, "the program header table is cut short");

  std::vector<Segment> loads;
  for (uint32_t i = 0; i < phnum; i++) {
    const uint8_t *p = ph.data() + i * PHDR_SIZE;
    if (le32(p) != PT_LOAD) continue;
    Segment s{le32(p + 4), le32(p + 8), le32(p + 12), le32(p + 16), le32(p + 20)};
    if (s.filesz > s.memsz)
      REFUSE("The image '%s' has a segment whose file size 0x%x exceeds its memory size 0x%x",
             path, s.filesz, s.memsz);
    if (s.offset > (uint64_t)size || (uint64_t)size - s.offset < s.filesz)
      REFUSE(not_i386, path, "a segment lies outside the file");
    if ((uint64_t)s.paddr + s.memsz > PMEM_SIZE)
      REFUSE("The image '%s' has a segment of 0x%x bytes at 0x%08x, outside guest memory "
             "(0x%x bytes)",
             path, s.memsz, s.paddr, PMEM_SIZE);
    if (s.memsz != 0) loads.push_back(s);
  }
  if (loads.empty()) REFUSE(not_i386, path, "no loadable segment");

  // The entry is a virtual address; without paging the guest starts at the
  // physical address its segment puts it at. An entry in a zero fill would
  // run zeros, so it must lie in the bytes the file gives.
  const Segment *start = nullptr;
  bool in_fill = false;
  for (const Segment &s : loads) {
    uint64_t at = (uint64_t)entry - s.vaddr;
    if (entry < s.vaddr || at >= s.memsz) continue;
    if (at < s.filesz) {
      start = &s;
      break;
    }
    in_fill = true;
  }
  if (start == nullptr && in_fill)
    REFUSE("The image '%s' has its entry point 0x%08x in a segment's zero fill, past its file "
           "bytes",
           path, entry);
  if (start == nullptr)
    REFUSE("The image '%s' has its entry point 0x%08x outside every loaded segment", path, entry);

  for (const Segment &s : loads) {
    std::fseek(fp, s.offset, SEEK_SET);
    if (s.filesz != 0 && std::fread(pmem + s.paddr, s.filesz, 1, fp) != 1)
      REFUSE(not_i386, path, "a segment is cut short");
    std::memset(pmem + s.paddr + s.filesz, 0, s.memsz - s.filesz);
    difftest_loaded(s.paddr, s.filesz);
  }
  return entry - start->vaddr + start->paddr;
}

// The model note: an SHT_NOTE section holding a note named "QUIX" of type 1
// whose description is the model's name. Section headers that cannot be
// read are no note: the segments were checked already.
bool elf_model_note(FILE *fp, long size, char word[ELF_MODEL_NOTE_MAX]) {
  constexpr uint32_t SHT_NOTE = 7, SHDR_SIZE = 40, NT_QUIX_MODEL = 1, MAX_SHNUM = 4096;
  constexpr uint32_t NOTE_MAX = 4096;
  uint8_t eh[EHDR_SIZE];
  std::fseek(fp, 0, SEEK_SET);
  if (std::fread(eh, EHDR_SIZE, 1, fp) != 1) return false;
  uint32_t shoff = le32(eh + 32), shentsize = le16(eh + 46), shnum = le16(eh + 48);
  if (shoff == 0 || shentsize != SHDR_SIZE || shnum > MAX_SHNUM || shoff > (uint64_t)size ||
      (uint64_t)size - shoff < (uint64_t)shnum * SHDR_SIZE)
    return false;
  for (uint32_t i = 0; i < shnum; i++) {
    uint8_t sh[SHDR_SIZE];
    std::fseek(fp, shoff + i * SHDR_SIZE, SEEK_SET);
    if (std::fread(sh, SHDR_SIZE, 1, fp) != 1) return false;
    uint32_t offset = le32(sh + 16), length = le32(sh + 20);
    if (le32(sh + 4) != SHT_NOTE || length > NOTE_MAX || offset > (uint64_t)size ||
        (uint64_t)size - offset < length)
      continue;
    std::vector<uint8_t> notes(length);
    std::fseek(fp, offset, SEEK_SET);
    if (length != 0 && std::fread(notes.data(), length, 1, fp) != 1) continue;
    // Each note: namesz, descsz, type, the name and the description, both
    // padded to 4 bytes.
    for (uint32_t at = 0; length - at >= 12;) {
      const uint8_t *n = notes.data() + at;
      uint32_t namesz = le32(n), descsz = le32(n + 4), type = le32(n + 8);
      uint64_t name_room = (namesz + 3ull) & ~3ull, desc_room = (descsz + 3ull) & ~3ull;
      if (12 + name_room + desc_room > length - at) break;
      const uint8_t *name = n + 12, *desc = name + name_room;
      if (type == NT_QUIX_MODEL && namesz == 5 && std::memcmp(name, "QUIX", 5) == 0) {
        size_t len = strnlen(reinterpret_cast<const char *>(desc), descsz);
        if (len >= ELF_MODEL_NOTE_MAX) len = ELF_MODEL_NOTE_MAX - 1;
        std::memcpy(word, desc, len);
        word[len] = '\0';
        return true;
      }
      at += 12 + name_room + desc_room;
    }
  }
  return false;
}
