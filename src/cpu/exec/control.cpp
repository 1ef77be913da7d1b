// Jumps, calls and returns. Return addresses are always 4 bytes.
#include "cpu/exec.h"
#include "cpu/operand.h"

#include <stdexcept>

namespace EHelperImpl {

static void jump_to(uint32_t target) {
  cpu.eip = target;
  decoding_set_jmp(true);
}

// The fetch position is past the whole instruction here.
static void push_return_address(const unsigned int *eip) {
  cpu.esp -= 4;
  vaddr_write(cpu.esp, *eip, 4);
}

void jmp(unsigned int *) { jump_to(decoding.jump_target); }

void jcc(unsigned int *) {
  uint32_t cond;
  rtl_setcc_inline(&cond, decoding.opcode & 0xf);
  bool taken = interpret_relop_inline(RELOP_NE, cond, 0);
  if (taken) cpu.eip = decoding.jump_target;
  decoding_set_jmp(taken);
}

// 0xe3 tests the count register, not a flag.
void jecxz(unsigned int *) {
  bool taken = cpu.ecx == 0;
  if (taken) cpu.eip = decoding.jump_target;
  decoding_set_jmp(taken);
}

// Under 0x66 the target is the 16-bit operand, zero-extended.
void jmp_rm(unsigned int *) { jump_to(id_dest.value); }

void call(unsigned int *eip) {
  if (decoding.operand_size_16) throw std::runtime_error("call operand size 16 not implemented.");
  push_return_address(eip);
  jump_to(decoding.jump_target);
}

void call_rm(unsigned int *eip) {
  push_return_address(eip);
  jump_to(id_dest.value);
}

// 0xc2 and 0xca (even opcodes) release a 16-bit immediate of stack bytes;
// the far forms pop no selector, there being no segments.
void ret(unsigned int *) {
  if (decoding.operand_size_16) throw std::runtime_error("call operand size 16 not implemented.");
  cpu.eip = vaddr_read(cpu.esp, 4);
  cpu.esp += 4;
  if ((decoding.opcode & 1) == 0) cpu.esp += id_dest.value;
  decoding_set_jmp(true);
}

} // namespace EHelperImpl
