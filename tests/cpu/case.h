// One instruction's case: bytes at CODE, registers, flags and memory in;
// registers, flags, memory and eip after. Free of the emulator's headers, so
// that a program built for the host can run the same cases natively.
#ifndef QUIX_TESTS_CPU_CASE_H
#define QUIX_TESTS_CPU_CASE_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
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

// A case as a table row: fixed-size lists, so that a table of hundreds of
// rows is constant data rather than code that builds vectors at start-up
// (which took gigabytes to compile without optimisation).
template <typename T, int N> struct List {
  T item[N] = {};
  int n = 0;
  constexpr List() = default;
  constexpr List(std::initializer_list<T> items) {
    for (const T &t : items) item[n++] = t;  // past N: not a constant, a compile error
  }
  std::vector<T> vector() const { return std::vector<T>(item, item + n); }
};

struct CaseRow {
  const char *name;
  List<uint8_t, 16> code;
  List<Reg, 9> regs_in;
  const char *flags_in;
  List<Mem, 12> mem_in;
  List<Reg, 9> regs_out;
  const char *flags_out;
  List<Mem, 12> mem_out;
  int64_t eip_out = -1;
  int steps = 1;
  End end = End::stop;
};

inline Case to_case(const CaseRow &r) {
  return {r.name,          r.code.vector(),  r.regs_in.vector(), r.flags_in, r.mem_in.vector(),
          r.regs_out.vector(), r.flags_out, r.mem_out.vector(), r.eip_out,  r.steps,
          r.end};
}

template <size_t N> std::vector<Case> to_cases(const CaseRow (&rows)[N]) {
  std::vector<Case> out;
  for (const CaseRow &r : rows) out.push_back(to_case(r));
  return out;
}

#endif
