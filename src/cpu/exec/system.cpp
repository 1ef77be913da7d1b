// Port I/O and the system instructions, which this machine does not have.
#include "cpu/exec.h"
#include "cpu/operand.h"
#include "device/port-io.h"
#include "monitor/monitor.h"

namespace EHelperImpl {

// A port's device may stop the run (a port past the top of the space).
void in(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  publish(d);
  uint16_t port = d.id_src.value;
  uint32_t v;
  switch (d.id_dest.width) {
  case 1: v = pio_read_common<1>(port); break;
  case 2: v = pio_read_common<2>(port); break;
  case 4: v = pio_read_common<4>(port); break;
  default: quix_assert(0);
  }
  operand_store(d, &d.id_dest, v);
}

void out(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  publish(d);
  uint16_t port = d.id_dest.value;
  switch (d.id_src.width) {
  case 1: pio_write_common<1>(port, d.id_src.value); break;
  case 2: pio_write_common<2>(port, d.id_src.value); break;
  case 4: pio_write_common<4>(port, d.id_src.value); break;
  default: quix_assert(0);
  }
}

// Stubs kept by name with their report: no row leads to them.
void lidt(unsigned int *eip) { TODO_AT(eip); }
void mov_r2cr(unsigned int *eip) { TODO_AT(eip); }
void mov_cr2r(unsigned int *eip) { TODO_AT(eip); }
void int_(unsigned int *eip) { TODO_AT(eip); }
void iret(unsigned int *eip) { TODO_AT(eip); }

// The i386 model's flag instructions. pushf and popf move the EFLAGS word
// (eflags_word) at the operand size.
void pushf(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  int w = d.operand_size_16 ? 2 : 4;
  uint32_t sp = cpu.esp - w;
  bus_write(d, sp, eflags_word(), w);
  cpu.esp = sp;
}

void popf(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  int w = d.operand_size_16 ? 2 : 4;
  uint32_t v = bus_read(d, cpu.esp, w);
  cpu.esp += w;
  set_eflags_word(v);
}

// AH is the low byte of the EFLAGS word.
void lahf(unsigned int *) { reg_b(R_AH) = (uint8_t)eflags_word(); }

void sahf(unsigned int *) {
  set_eflags_word((eflags_word() & ~0xffu) | reg_b(R_AH));
}

void clc(unsigned int *) { rtl_set_CF(false); }
void stc(unsigned int *) { rtl_set_CF(true); }
void cmc(unsigned int *) { rtl_set_CF(!rtl_get_CF()); }
void cld(unsigned int *) { cpu_eflags::get<EFLAGS_DF>() = false; }
void std_(unsigned int *) { cpu_eflags::get<EFLAGS_DF>() = true; }

// cpuid: leaf 0 gives the highest leaf, 1, and the vendor "QUIXQUIXQUIX";
// leaf 1 a family-6 processor (model 0, stepping 0) whose feature bits are
// TSC, CX8 and CMOV, the three of gcc's -march=i686 that the model has (no
// FPU, MMX or SSE). Every other leaf gives zeros.
void cpuid(unsigned int *) {
  constexpr uint32_t QUIX = 'Q' | 'U' << 8 | 'I' << 16 | 'X' << 24;
  constexpr uint32_t TSC = 1u << 4, CX8 = 1u << 8, CMOV = 1u << 15;
  switch (cpu.eax) {
  case 0: cpu.eax = 1, cpu.ebx = QUIX, cpu.edx = QUIX, cpu.ecx = QUIX; break;
  case 1: cpu.eax = 0x600, cpu.ebx = 0, cpu.ecx = 0, cpu.edx = TSC | CX8 | CMOV; break;
  default: cpu.eax = cpu.ebx = cpu.ecx = cpu.edx = 0; break;
  }
}

// rdtsc: the number of instructions run before this one, in edx:eax.
void rdtsc(unsigned int *) {
  uint64_t count = (uint64_t)g_nr_guest_instr.load(std::memory_order_relaxed);
  cpu.eax = (uint32_t)count;
  cpu.edx = (uint32_t)(count >> 32);
}

} // namespace EHelperImpl
