// A clean machine for in-process CPU tests: code at 0x100000, a stack
// below 0x90000, data around 0x2000.
#ifndef QUIX_TESTS_CPU_MACHINE_H
#define QUIX_TESTS_CPU_MACHINE_H

#include "cpu/exec.h"
#include "cpu/reg.h"
#include "cpu/rtl.h"
#include "memory/memory.h"
#include "monitor/monitor.h"

#include "case.h"

#include <cstring>
#include <string>
#include <vector>

static_assert(EAX == R_EAX && ECX == R_ECX && EDX == R_EDX && EBX == R_EBX && ESP == R_ESP &&
              EBP == R_EBP && ESI == R_ESI && EDI == R_EDI);

// Flags as letters C Z S O D.
inline void set_flags(const std::string &f) {
  cpu_eflags::get<EFLAGS_CF>() = f.find('C') != std::string::npos;
  cpu_eflags::get<EFLAGS_ZF>() = f.find('Z') != std::string::npos;
  cpu_eflags::get<EFLAGS_SF>() = f.find('S') != std::string::npos;
  cpu_eflags::get<EFLAGS_OF>() = f.find('O') != std::string::npos;
  cpu_eflags::get<EFLAGS_DF>() = f.find('D') != std::string::npos;
}

inline std::string flags() {
  std::string f;
  if (cpu_eflags::get<EFLAGS_CF>()) f += 'C';
  if (cpu_eflags::get<EFLAGS_ZF>()) f += 'Z';
  if (cpu_eflags::get<EFLAGS_SF>()) f += 'S';
  if (cpu_eflags::get<EFLAGS_OF>()) f += 'O';
  if (cpu_eflags::get<EFLAGS_DF>()) f += 'D';
  return f;
}

// Distinct values, so a write to the wrong register shows.
inline const uint32_t baseline_regs[8] = {0x0a0a0a0a, 0x0c0c0c0c, 0x0d0d0d0d, 0x0b0b0b0b,
                                          STACK_TOP,  0x0e0e0e0e, 0x05050505, 0x0f0f0f0f};

inline void reset_machine(const std::vector<uint8_t> &code = {}) {
  quix_state.store(STOP);
  std::memset(pmem, 0, CODE + 0x10000);
  for (int i = 0; i < 8; i++) cpu.gpr[i]._32 = baseline_regs[i];
  set_flags("");
  decoding.jump_taken = false;
  decoding.operand_size_16 = false;
  if (!code.empty()) std::memcpy(pmem + CODE, code.data(), code.size());
  cpu.eip = CODE;
}

#endif
