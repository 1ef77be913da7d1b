// Which i386 instructions the emulated processor runs: a checker over the
// bytes of one instruction, and over the listing of a whole program, for
// each machine model.
#ifndef QUIX_OPCODE_SUBSET_H
#define QUIX_OPCODE_SUBSET_H

#include <cstdint>
#include <string>
#include <vector>

// q86: the specified machine, its subset and its flag rules; i386: the
// i386's integer instructions and flags, up to the P6's additions.
enum class CpuModel { q86, i386 };
bool parse_cpu_model(const std::string &name, CpuModel *model);
const char *cpu_model_name(CpuModel model);

inline constexpr const char *I386_MODEL_HINT =
    "build it for the i386 model (quix_guest(... MODEL i386)) and run it with -m i386";

// Why the instruction that starts with these bytes cannot run to completion
// on the model ("" when it can). Only the opcode, the 0x0f page, the ModR/M
// reg field of the groups and the prefixes are looked at.
std::string opcode_subset_violation(const std::vector<uint8_t> &bytes, CpuModel model = CpuModel::q86);

// How ordinary C gets around the instruction that starts with these bytes,
// or why neither model runs it ("" when it runs).
std::string opcode_subset_hint(const std::vector<uint8_t> &bytes, CpuModel model = CpuModel::q86);

// ud2, which gcc emits for __builtin_trap and unreachable paths: no model
// runs it, but it is a stop the program asked for, noted and not a finding.
bool is_deliberate_stop(const std::vector<uint8_t> &bytes);
inline constexpr const char *DELIBERATE_STOP_REASON = "a deliberate stop";

struct OpcodeFinding {
  uint32_t address;
  std::string bytes;   // as the listing shows them
  std::string text;    // the disassembled instruction
  std::string reason;
  std::string source;  // "file:line" from the debug information, or ""
  std::string hint;
  bool flags = false;  // the flags differ from the i386's (not an instruction the model lacks)
  bool note = false;   // a deliberate stop: reported, but the program keeps to its model
};

// One instruction line of an `objdump -d -l --insn-width=16` listing.
struct ListedInstruction {
  uint32_t address;
  std::vector<uint8_t> bytes;
  std::string bytes_text, text, source;
};
std::vector<ListedInstruction> parse_listing(const std::string &listing);

// Checks every instruction of an `objdump -d -l --insn-width=16` listing
// and counts them in *instructions. For q86 with flags, the findings include
// the arithmetic whose flags differ from the i386's where a later
// instruction reads them (flag_check.h), in address order.
std::vector<OpcodeFinding> check_listing(const std::string &listing, size_t *instructions,
                                         CpuModel model = CpuModel::q86, bool flags = true);

#endif
