// Jumps, calls and returns. Return addresses are always 4 bytes.
#include "cpu/exec.h"
#include "cpu/operand.h"

#include <stdexcept>

namespace EHelperImpl {

static void jump_to(DecodeInfo &d, uint32_t target) {
  cpu.eip = target;
  decoding_set_jmp(d, true);
}

// The fetch position is past the whole instruction here.
static void push_return_address(unsigned int *eip) {
  uint32_t sp = cpu.esp - 4;
  bus_write(record(eip), sp, *eip, 4);
  cpu.esp = sp;
}

void jmp(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  jump_to(d, d.jump_target);
}

void jcc(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  uint32_t cond;
  // The parity codes stop there.
  if ((d.opcode & 0xe) == 10) publish(d);
  rtl_setcc_inline(&cond, d.opcode & 0xf);
  bool taken = cond != 0;
  if (taken) cpu.eip = d.jump_target;
  decoding_set_jmp(d, taken);
}

void jcc_parity(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  bool taken = rtl_parity_condition(d.opcode) != 0;
  if (taken) cpu.eip = d.jump_target;
  decoding_set_jmp(d, taken);
}

// loop, loopz and loopnz count ecx down (all 32 bits: there is no
// address-size prefix) and jump while it is not 0.
template <int ZF_WANTED> static void loop_while(DecodeInfo &d) {
  cpu.ecx--;
  bool taken = cpu.ecx != 0;
  if constexpr (ZF_WANTED >= 0) taken = taken && cpu_eflags::get<EFLAGS_ZF>() == (ZF_WANTED == 1);
  if (taken) cpu.eip = d.jump_target;
  decoding_set_jmp(d, taken);
}

void loop(unsigned int *eip) { loop_while<-1>(record(eip)); }
void loopz(unsigned int *eip) { loop_while<1>(record(eip)); }
void loopnz(unsigned int *eip) { loop_while<0>(record(eip)); }

// 0xe3 tests the count register, not a flag.
void jecxz(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  bool taken = cpu.ecx == 0;
  if (taken) cpu.eip = d.jump_target;
  decoding_set_jmp(d, taken);
}

// Under 0x66 the target is the 16-bit operand, zero-extended.
void jmp_rm(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  jump_to(d, d.id_dest.value);
}

void call(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  if (d.operand_size_16) throw std::runtime_error("call operand size 16 not implemented.");
  push_return_address(eip);
  jump_to(d, d.jump_target);
}

void call_rm(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  push_return_address(eip);
  jump_to(d, d.id_dest.value);
}

// 0xc2 and 0xca (even opcodes) release a 16-bit immediate of stack bytes;
// the far forms pop no selector, there being no segments.
void ret(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  if (d.operand_size_16) throw std::runtime_error("call operand size 16 not implemented.");
  cpu.eip = bus_read(d, cpu.esp, 4);
  cpu.esp += 4;
  if ((d.opcode & 1) == 0) cpu.esp += d.id_dest.value;
  decoding_set_jmp(d, true);
}

} // namespace EHelperImpl
