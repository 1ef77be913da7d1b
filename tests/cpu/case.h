// One instruction's case: bytes at CODE, registers, flags and memory in;
// registers, flags, memory and eip after. Free of the emulator's headers, so
// that a program built for the host can run the same cases natively.
#ifndef QUIX_TESTS_CPU_CASE_H
#define QUIX_TESTS_CPU_CASE_H

#include <cstdint>
#include <ostream>
#include <vector>

constexpr int EAX = 0, ECX = 1, EDX = 2, EBX = 3, ESP = 4, EBP = 5, ESI = 6, EDI = 7;
constexpr uint32_t CODE = 0x100000;
constexpr uint32_t STACK_TOP = 0x90000;

struct Reg {
  int index;
  uint32_t value;
};

struct Mem {
  uint32_t addr;
  uint32_t value;
  int len;
};

// How the run ends after the case's steps.
enum class End { stop, trap, report };

// Flags are letters: C Z S O D, and in the i386 model's cases also P
// (parity) and A (auxiliary carry).
struct Case {
  const char *name;
  std::vector<uint8_t> code;
  std::vector<Reg> regs_in;
  const char *flags_in;
  std::vector<Mem> mem_in;
  std::vector<Reg> regs_out;
  const char *flags_out;
  std::vector<Mem> mem_out;
  int64_t eip_out = -1; // -1: the byte after the code
  int steps = 1;        // a repeated string instruction: one per element
  End end = End::stop;
};

inline void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

#endif
