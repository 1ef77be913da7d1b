// What the checker needs to know of a file before it disassembles it.
#ifndef QUIX_OPCHECK_ELF_FILE_H
#define QUIX_OPCHECK_ELF_FILE_H

#include <string>

struct ElfFacts {
  std::string problem;  // "" when the file is an ELF32 i386 executable, else why it is not one
  std::string model;    // the model its .note.quix names, "" without one
  std::string note_problem;  // why a .note.quix that is there names no model
};

// The kit's model note: a section .note.quix of type SHT_NOTE with one note,
// name "QUIX", type 1, the model's name as its NUL-terminated desc.
ElfFacts read_elf_facts(const char *file);

#endif
