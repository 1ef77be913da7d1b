// What the checker needs to know of a file before it disassembles it.
#ifndef QUIX_OPCHECK_ELF_FILE_H
#define QUIX_OPCHECK_ELF_FILE_H

#include <string>

// "" when the file is an ELF32 i386 executable, else why it is not one.
std::string elf_executable_problem(const char *file);

#endif
