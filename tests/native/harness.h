// Runs instruction sequences twice, as a 32-bit Linux process on the host
// processor and in the emulator, from the same registers, flags and memory,
// and compares what they leave behind.
#ifndef QUIX_TESTS_NATIVE_HARNESS_H
#define QUIX_TESTS_NATIVE_HARNESS_H

#include <cstdint>
#include <string>
#include <vector>

// Both runs use the same addresses: data at AREA_BASE (ebp points into it,
// esp starts inside it), sequence i at CODE_BASE + i * SLOT_SIZE, ending at
// the stop point SLOT_STOP bytes into its slot.
constexpr uint32_t AREA_BASE = 0x200000;
constexpr uint32_t AREA_SIZE = 0x1000;
constexpr uint32_t AREA_EBP = 0x200400;
constexpr uint32_t AREA_ESP = 0x200800;
constexpr uint32_t CODE_BASE = 0x300000;
constexpr uint32_t SLOT_SIZE = 0x800;
constexpr uint32_t SLOT_STOP = 0x7f0;

// Flags whose results a sequence compares. LT stands for SF != OF (the
// signed conditions), which can agree when SF and OF each do not.
constexpr uint8_t F_CF = 1, F_ZF = 2, F_SF = 4, F_OF = 8, F_LT = 16, F_ALL = 31;

// EFLAGS bits of the host processor.
constexpr uint32_t EF_CF = 1u << 0, EF_ZF = 1u << 6, EF_SF = 1u << 7, EF_DF = 1u << 10, EF_OF = 1u << 11;
constexpr uint32_t EF_PF = 1u << 2, EF_AF = 1u << 4, EF_TF = 1u << 8;
constexpr uint32_t EF_I386 = EF_CF | EF_PF | EF_AF | EF_ZF | EF_SF | EF_DF | EF_OF;

struct Sequence {
  std::string name;
  std::string assembly;      // AT&T lines; local labels must be unique per sequence
  uint32_t regs[8] = {};     // eax ecx edx ebx esp ebp esi edi at the start
  uint32_t eflags = 0;       // CF ZF SF OF DF at the start, as EFLAGS bits
  uint32_t memory_seed = 1;  // the area holds an LCG stream from this seed
  uint8_t compared = F_ALL;  // flags the end state is compared on (DF always is)
  // Under the i386 model the host runs the sequence one instruction at a
  // time and the emulator is compared after every instruction: registers,
  // and the flags the i386 defines after it; the host's values of the
  // undefined ones are handed to the emulator. `compared` is then unused.
  bool i386 = false;
};

// The host's registers after one instruction, eip included.
struct TraceEntry {
  uint32_t regs[8];
  uint32_t eip;
  uint32_t eflags;
};

struct MachineState {
  uint32_t regs[8] = {};
  uint32_t eflags = 0;
  std::vector<uint8_t> area;
  std::vector<TraceEntry> trace;  // the host's, under the i386 model
  std::string problem;  // set when the run did not reach the stop point
};

// Starting state with registers at ebp = AREA_EBP, esp = AREA_ESP.
void set_standard_frame(Sequence &s);

struct NativeBatch {
  std::vector<uint8_t> code;          // the assembled slots, as the host ran them
  std::vector<MachineState> results;  // one per sequence
  std::string error;                  // assembler, linker or run failure
};

// Assembles, links and runs the sequences as one host program in work_dir.
NativeBatch run_native(const std::vector<Sequence> &seqs, const std::string &work_dir);

// Runs sequence `index` of a batch in the emulator from the same start;
// under the i386 model in lock-step with the host's trace, a difference
// ending the run (in `problem`).
MachineState run_emulated(const Sequence &s, size_t index, const std::vector<uint8_t> &code,
                          const MachineState *host = nullptr);

// The rows (opcode, group entry, operand width) the emulator has run under
// the i386 model in this process, for the generator's coverage.
struct RowRun {
  unsigned opcode;  // 0x100 | b on the 0x0f page
  int entry;        // the ModR/M reg field of a group row, else -1
  int bits;         // 8, 16 or 32
  bool operator<(const RowRun &o) const;
};
const std::vector<RowRun> &rows_run();

// Differences between the host's and the emulator's end states, "" if none.
std::string compare_states(const Sequence &s, const MachineState &host, const MachineState &emulated);

// Sequence, start state and differences, for a failure message.
std::string describe(const Sequence &s, size_t index, const std::string &differences);

#endif
