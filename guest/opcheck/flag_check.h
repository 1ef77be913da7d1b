// Arithmetic whose flags q86 computes otherwise than the i386, where a later
// instruction reads them: q86 evaluates narrow add, sub and cmp on the
// 32-bit result, never sets OF in narrow inc, dec and neg or CF and OF in
// narrow adc, and changes no flag in mul, imul and CF or OF in the shifts.
#ifndef QUIX_OPCHECK_FLAG_CHECK_H
#define QUIX_OPCHECK_FLAG_CHECK_H

#include "opcode_subset.h"

#include <cstdint>
#include <vector>

// Conditions, as jcc, setcc and adc read them: each is one of the x86
// condition pairs (without parity, which q86 lacks).
enum : uint8_t {
  COND_O = 1,    // OF
  COND_B = 2,    // CF
  COND_E = 4,    // ZF
  COND_BE = 8,   // CF or ZF
  COND_S = 16,   // SF
  COND_L = 32,   // SF != OF
  COND_LE = 64,  // ZF or SF != OF
  COND_ALL = 127,
};

// The flags themselves.
enum : uint8_t { FLAG_CF = 1, FLAG_ZF = 2, FLAG_SF = 4, FLAG_OF = 8 };

struct FlagEffect {
  enum Flow : uint8_t { NEXT, BRANCH, JUMP, END };
  uint8_t reads = 0;    // conditions it reads (COND_*)
  uint8_t writes = 0;   // flags both models write alike (FLAG_*)
  uint8_t differs = 0;  // conditions that q86 leaves otherwise than the i386 after it
  Flow flow = NEXT;     // NEXT: the following instruction only
  uint32_t target = 0;  // BRANCH (or the next) and JUMP
  std::string name;     // what it is, for a finding: "8-bit add"
};

// The effect on the flags and the flow of the q86 instruction at address.
FlagEffect q86_flag_effect(const std::vector<uint8_t> &bytes, uint32_t address);

// Each instruction of the program whose differing conditions are read
// before they are all written again, along the straight-line code and into
// direct jump targets. A path ends at a return, an indirect jump, the trap,
// an instruction q86 does not run, and at a call: gcc's calling convention
// keeps no flag across a call and passes none into it.
std::vector<OpcodeFinding> check_q86_flags(const std::vector<ListedInstruction> &program);

#endif
