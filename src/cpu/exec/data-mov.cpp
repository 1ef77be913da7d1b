// Moves, extensions, the string move and the stack.
#include "cpu/exec.h"
#include "cpu/operand.h"

namespace EHelperImpl {

static int operand_bytes(const DecodeInfo &d) { return d.operand_size_16 ? 2 : 4; }

void mov(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  operand_store(d, &d.id_dest, d.id_src.value);
}

// The table width of movsx and movzx is the source's.
void movsx(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  d.id_dest.width = operand_bytes(d);
  operand_store(d, &d.id_dest, rtl_sext(d.id_src.value, d.id_src.width));
}

void movzx(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  d.id_dest.width = operand_bytes(d);
  operand_store(d, &d.id_dest, d.id_src.value);
}

// The register form has no address: like the real processor, it is invalid.
void lea(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  if (d.id_src.kind != OPERAND_MEM) return inv(eip);
  operand_store(d, &d.id_dest, d.id_src.mem_addr);
}

void movs(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  int w = d.opcode == 0xa4 ? 1 : operand_bytes(d);
  bus_write(d, cpu.edi, bus_read(d, cpu.esi, w), w);
  uint32_t step = cpu_eflags::get<EFLAGS_DF>() ? 0u - w : (uint32_t)w;
  cpu.esi += step;
  cpu.edi += step;
}

void cltd(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  if (d.operand_size_16) {
    reg_w(R_DX) = (reg_w(R_AX) & 0x8000) ? 0xffff : 0;
  } else {
    cpu.edx = (cpu.eax & 0x80000000) ? 0xffffffff : 0;
  }
}

void cwtl(unsigned int *eip) { TODO_AT(eip); }

// The register forms push the value read at decode time, so push esp
// pushes esp as it was before the decrement. Like every helper, the stack
// helpers change a register only once nothing can stop the instruction
// any more: a stop (under gdb, a fault) leaves it without effect.
void push(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  int w = operand_bytes(d);
  uint32_t sp = cpu.esp - w;
  bus_write(d, sp, d.id_dest.value, w);
  cpu.esp = sp;
}

// A memory destination keeps the address computed with the old esp. Its
// decode has read it, so the store cannot stop after esp has moved.
void pop(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  int w = operand_bytes(d);
  uint32_t v = bus_read(d, cpu.esp, w);
  cpu.esp += w;
  operand_store(d, &d.id_dest, v);
}

void pusha(unsigned int *eip) { TODO_AT(eip); }

void popa(unsigned int *eip) { TODO_AT(eip); }

void leave(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  uint32_t frame = cpu.ebp;
  if (d.operand_size_16) {
    uint32_t v = bus_read(d, frame, 2);
    cpu.esp = frame + 2;
    reg_w(R_BP) = (uint16_t)v;
  } else {
    uint32_t v = bus_read(d, frame, 4);
    cpu.esp = frame + 4;
    cpu.ebp = v;
  }
}

} // namespace EHelperImpl
