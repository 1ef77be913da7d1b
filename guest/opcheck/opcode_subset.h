// Which i386 instructions the emulated processor runs: a checker over the
// bytes of one instruction, and over the listing of a whole program.
#ifndef QUIX_OPCODE_SUBSET_H
#define QUIX_OPCODE_SUBSET_H

#include <cstdint>
#include <string>
#include <vector>

// Why the instruction that starts with these bytes cannot run to completion
// on the machine ("" when it can). Only the opcode, the 0x0f page, the ModR/M
// reg field of the groups and the prefixes are looked at.
std::string opcode_subset_violation(const std::vector<uint8_t> &bytes);

// How ordinary C gets around the instruction that starts with these bytes
// ("" when there is no hint). Only asked for instructions that do not run.
std::string opcode_subset_hint(const std::vector<uint8_t> &bytes);

struct OpcodeFinding {
  uint32_t address;
  std::string bytes;   // as the listing shows them
  std::string text;    // the disassembled instruction
  std::string reason;
  std::string source;  // "file:line" from the debug information, or ""
  std::string hint;
};

// Checks every instruction of an `objdump -d -l --insn-width=16` listing
// and counts them in *instructions.
std::vector<OpcodeFinding> check_listing(const std::string &listing, size_t *instructions);

#endif
