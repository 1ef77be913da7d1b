// Moves, extensions, the string move and the stack.
#include "cpu/exec.h"
#include "cpu/operand.h"

namespace EHelperImpl {

static int operand_bytes() { return decoding.operand_size_16 ? 2 : 4; }

void mov(unsigned int *) { operand_store(&id_dest, id_src.value); }

// The table width of movsx and movzx is the source's.
void movsx(unsigned int *) {
  id_dest.width = operand_bytes();
  operand_store(&id_dest, rtl_sext(id_src.value, id_src.width));
}

void movzx(unsigned int *) {
  id_dest.width = operand_bytes();
  operand_store(&id_dest, id_src.value);
}

// The register form has no address: like the real processor, it is invalid.
void lea(unsigned int *eip) {
  if (id_src.kind != OPERAND_MEM) return inv(eip);
  operand_store(&id_dest, id_src.mem_addr);
}

void movs(unsigned int *) {
  int w = decoding.opcode == 0xa4 ? 1 : operand_bytes();
  vaddr_write(cpu.edi, vaddr_read(cpu.esi, w), w);
  uint32_t step = cpu_eflags::get<EFLAGS_DF>() ? 0u - w : (uint32_t)w;
  cpu.esi += step;
  cpu.edi += step;
}

void cltd(unsigned int *) {
  if (decoding.operand_size_16) {
    reg_w(R_DX) = (reg_w(R_AX) & 0x8000) ? 0xffff : 0;
  } else {
    cpu.edx = (cpu.eax & 0x80000000) ? 0xffffffff : 0;
  }
}

void cwtl(unsigned int *) { TODO(); }

// The register forms push the value read at decode time, so push esp
// pushes esp as it was before the decrement.
void push(unsigned int *) {
  int w = operand_bytes();
  cpu.esp -= w;
  vaddr_write(cpu.esp, id_dest.value, w);
}

// A memory destination keeps the address computed with the old esp.
void pop(unsigned int *) {
  int w = operand_bytes();
  uint32_t v = vaddr_read(cpu.esp, w);
  cpu.esp += w;
  operand_store(&id_dest, v);
}

void pusha(unsigned int *) { TODO(); }

void popa(unsigned int *) { TODO(); }

void leave(unsigned int *) {
  cpu.esp = cpu.ebp;
  if (decoding.operand_size_16) {
    reg_w(R_BP) = vaddr_read(cpu.esp, 2);
    cpu.esp += 2;
  } else {
    cpu.ebp = vaddr_read(cpu.esp, 4);
    cpu.esp += 4;
  }
}

} // namespace EHelperImpl
