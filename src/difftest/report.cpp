// What the mismatch report says about the instruction that differed: its
// disassembly, and its source line when the image is an ELF file with a
// line table. Capstone and libdw are opened when a report is made, not
// linked: with them (and libdw's compression libraries) every start-up
// took twice as long.
#include "difftest.h"

#include <capstone/capstone.h>
#include <dlfcn.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The library's entries by name, or false when it or one of them is missing.
// Loaded once and kept: a second report (gdb's continue) finds them.
template <class... F> bool bind(const char *soname, std::pair<const char *, F *>... entries) {
  void *library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  bool all = true;
  ((all = all && (*entries.second = reinterpret_cast<F>(dlsym(library, entries.first))) != nullptr),
   ...);
  return all;
}

struct Capstone {
  decltype(&cs_open) open = nullptr;
  decltype(&cs_option) option = nullptr;
  decltype(&cs_disasm) disasm = nullptr;
  decltype(&cs_free) free = nullptr;
  decltype(&cs_close) close = nullptr;
  bool ok = bind(QUIX_CAPSTONE_SONAME, std::pair{"cs_open", &open}, std::pair{"cs_option", &option},
                 std::pair{"cs_disasm", &disasm}, std::pair{"cs_free", &free},
                 std::pair{"cs_close", &close});
};

struct Libdw {
  decltype(&dwarf_begin) begin = nullptr;
  decltype(&dwarf_end) end = nullptr;
  decltype(&dwarf_nextcu) nextcu = nullptr;
  decltype(&dwarf_offdie) offdie = nullptr;
  decltype(&dwarf_haspc) haspc = nullptr;
  decltype(&dwarf_getsrc_die) getsrc_die = nullptr;
  decltype(&dwarf_linesrc) linesrc = nullptr;
  decltype(&dwarf_lineno) lineno = nullptr;
  bool ok = bind(QUIX_DW_SONAME, std::pair{"dwarf_begin", &begin}, std::pair{"dwarf_end", &end},
                 std::pair{"dwarf_nextcu", &nextcu}, std::pair{"dwarf_offdie", &offdie},
                 std::pair{"dwarf_haspc", &haspc}, std::pair{"dwarf_getsrc_die", &getsrc_die},
                 std::pair{"dwarf_linesrc", &linesrc}, std::pair{"dwarf_lineno", &lineno});
};

} // namespace

std::string difftest_disassemble(uint32_t eip, const uint8_t *bytes, uint32_t length) {
  static const Capstone cs;
  csh handle;
  if (!cs.ok || cs.open(CS_ARCH_X86, CS_MODE_32, &handle) != CS_ERR_OK) return "";
  std::string text = "(bad)";
  cs.option(handle, CS_OPT_SYNTAX, CS_OPT_SYNTAX_ATT);
  cs_insn *insn = nullptr;
  size_t count = cs.disasm(handle, bytes, length, eip, 1, &insn);
  if (count == 1) {
    text = insn->mnemonic;
    if (insn->op_str[0] != '\0') text += std::string(" ") + insn->op_str;
  }
  if (count != 0) cs.free(insn, count);
  cs.close(&handle);
  return text;
}

std::string difftest_source_line(const char *elf_path, uint32_t eip) {
  static const Libdw dw;
  if (!dw.ok) return "";
  int fd = open(elf_path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string where;
  if (Dwarf *dwarf = dw.begin(fd, DWARF_C_READ)) {
    // Unit by unit: a file without .debug_aranges has its ranges in the units.
    Dwarf_Off offset = 0, next;
    size_t header;
    while (where.empty() &&
           dw.nextcu(dwarf, offset, &next, &header, nullptr, nullptr, nullptr) == 0) {
      Dwarf_Die unit;
      if (dw.offdie(dwarf, offset + header, &unit) != nullptr && dw.haspc(&unit, eip) == 1) {
        Dwarf_Line *line = dw.getsrc_die(&unit, eip);
        const char *file = line != nullptr ? dw.linesrc(line, nullptr, nullptr) : nullptr;
        int number;
        if (file != nullptr && dw.lineno(line, &number) == 0 && number > 0)
          where = std::string(file) + ":" + std::to_string(number);
      }
      offset = next;
    }
    dw.end(dwarf);
  }
  close(fd);
  return where;
}
