// The register file: eight general registers with their 16- and 8-bit views,
// eip, and the five flags as separate booleans.
#ifndef QUIX_CPU_REG_H
#define QUIX_CPU_REG_H

#include "common.h"

enum { R_EAX, R_ECX, R_EDX, R_EBX, R_ESP, R_EBP, R_ESI, R_EDI };
enum { R_AX, R_CX, R_DX, R_BX, R_SP, R_BP, R_SI, R_DI };
enum { R_AL, R_CL, R_DL, R_BL, R_AH, R_CH, R_DH, R_BH };

struct CPU_state {
  union {
    union {
      uint32_t _32;
      uint16_t _16;
      uint8_t _8[2];
    } gpr[8];
    struct {
      uint32_t eax, ecx, edx, ebx, esp, ebp, esi, edi;
    };
  };
  uint32_t eip;
};
static_assert(sizeof(CPU_state) == 36, "the register block is nine words");

extern CPU_state cpu;

static inline int check_reg_index(int index) {
  quix_assert(index >= 0 && index < 8);
  return index;
}

// The checked index is used unsigned: an index the decoder masked then
// needs no sign extension.
#define reg_l(index) (cpu.gpr[(unsigned)check_reg_index(index)]._32)
#define reg_w(index) (cpu.gpr[(unsigned)check_reg_index(index)]._16)
// Index 4 is AH, not the low byte of esp.
#define reg_b(index) (cpu.gpr[(unsigned)check_reg_index(index) & 0x3]._8[(unsigned)(index) >> 2])

// Flag indexes. PF and AF are the i386 model's: q86 has neither, and none of
// its instructions reads or writes them.
enum { EFLAGS_CF = 0, EFLAGS_PF = 1, EFLAGS_AF = 2, EFLAGS_ZF = 3, EFLAGS_SF = 4, EFLAGS_OF = 5,
       EFLAGS_DF = 6 };

struct cpu_eflags {
  template <unsigned N> static bool &get() {
    static_assert(N <= EFLAGS_DF, "no such flag");
    static_assert(N != EFLAGS_PF && N != EFLAGS_AF, "PF and AF are read by rtl_get_PF and rtl_get_AF");
    static bool flag;
    return flag;
  }
  // PF and AF, each in a byte, in which a helper stores what it has at hand
  // instead of the flag: for PF the low byte of the result that set it (PF
  // is its even parity, taken when read), for AF a byte laid out as the low
  // byte of EFLAGS (what the host's lahf leaves in AH), of which only bit 4
  // counts.
  template <unsigned N> static uint8_t &low_byte() {
    static_assert(N == EFLAGS_PF || N == EFLAGS_AF, "only PF and AF are kept so");
    // PF starts false: a byte of odd parity.
    static uint8_t byte = N == EFLAGS_PF;
    return byte;
  }
};

inline constexpr uint8_t EFLAGS_AF_BIT = 1 << 4;

// The flags as the i386 model's EFLAGS word: CF bit 0, PF 2, AF 4, ZF 6,
// SF 7, DF 10, OF 11, bit 1 set; no interrupt or trap flag. Setting it
// takes those seven flags and ignores the other bits.
uint32_t eflags_word();
void set_eflags_word(uint32_t v);

void reg_test();
// The bootstrap line of the register file.
void xcpu_bootstrap_report();

#endif
