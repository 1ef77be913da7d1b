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

// The width of a string instruction's element: the even opcodes move bytes.
static int element_bytes(const DecodeInfo &d) { return (d.opcode & 1) == 0 ? 1 : operand_bytes(d); }

static uint32_t string_step(int w) { return cpu_eflags::get<EFLAGS_DF>() ? 0u - w : (uint32_t)w; }

// One element per instruction, and in the i386 model one per step under a
// repeat prefix: ecx counts down and eip stays on the instruction until the
// count is 0 (or, for cmps and scas, until ZF ends a repe or repne), so
// that an interrupt, gdb and the stretch bound stop it between elements and
// it goes on where it stopped. A repeat with ecx = 0 does nothing.
template <class F> static void string_instruction(DecodeInfo &d, bool compares, F element) {
  if (d.repeat == 0) return element();
  if (cpu.ecx == 0) return;
  element();
  cpu.ecx--;
  bool go_on = cpu.ecx != 0;
  if (compares) go_on = go_on && cpu_eflags::get<EFLAGS_ZF>() == (d.repeat == 0xf3);
  if (go_on) decoding_set_jmp(d, true); // cpu.eip is the instruction's own
}

template <Model M> void movs(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  if constexpr (M == Model::i386) {
    return string_instruction(d, false, [&] {
      int w = element_bytes(d);
      bus_write(d, cpu.edi, bus_read(d, cpu.esi, w), w);
      cpu.esi += string_step(w);
      cpu.edi += string_step(w);
    });
  }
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

void cmps(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  string_instruction(d, true, [&] {
    int w = element_bytes(d);
    rtl_i386::sub(bus_read(d, cpu.esi, w), bus_read(d, cpu.edi, w), false, w);
    cpu.esi += string_step(w);
    cpu.edi += string_step(w);
  });
}

void stos(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  string_instruction(d, false, [&] {
    int w = element_bytes(d);
    bus_write(d, cpu.edi, reg_read(R_EAX, w), w);
    cpu.edi += string_step(w);
  });
}

void lods(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  string_instruction(d, false, [&] {
    int w = element_bytes(d);
    reg_write(R_EAX, bus_read(d, cpu.esi, w), w);
    cpu.esi += string_step(w);
  });
}

void scas(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  string_instruction(d, true, [&] {
    int w = element_bytes(d);
    rtl_i386::sub(reg_read(R_EAX, w), bus_read(d, cpu.edi, w), false, w);
    cpu.edi += string_step(w);
  });
}

// The i386 model's exchanges, moves on a condition and byte swap.
void xchg(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  uint32_t v = d.id_dest.value;
  operand_store(d, &d.id_dest, d.id_src.value);
  operand_store(d, &d.id_src, v);
}

void xchg_eax(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  int w = d.id_dest.width;
  uint32_t v = d.id_dest.value;
  operand_store(d, &d.id_dest, reg_read(R_EAX, w));
  reg_write(R_EAX, v, w);
}

// The source is read whatever the condition, as the i386 does.
void cmov(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  uint32_t cond;
  unsigned cc = d.opcode & 0xf;
  if ((cc & 0xe) == 10) cond = rtl_parity_condition(cc);
  else rtl_setcc_inline(&cond, cc);
  if (cond) operand_store(d, &d.id_dest, d.id_src.value);
}

void bswap(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  operand_store(d, &d.id_dest, __builtin_bswap32(d.id_dest.value));
}

void xlat(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  reg_b(R_AL) = (uint8_t)bus_read(d, cpu.ebx + reg_b(R_AL), 1);
}

// cbw under 0x66, cwde without.
void cbw(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  if (d.operand_size_16) reg_w(R_AX) = (uint16_t)rtl_sext(reg_b(R_AL), 1);
  else cpu.eax = rtl_sext(reg_w(R_AX), 2);
}

// The instructions that make several stack accesses look at each address
// first, in their order, and make the first one that would stop at once: a
// stop leaves the instruction without effect (no earlier write done) and
// names the address it always named.
static void reach_or_stop(DecodeInfo &d, uint32_t addr, int w, bool is_write) {
  if (likely(bus_reaches(addr, w))) return;
  if (is_write)
    bus_write(d, addr, 0, w);
  else
    bus_read(d, addr, w);
}

// eax, ecx, edx, ebx, the esp before the first push, ebp, esi, edi.
void pushad(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  int w = operand_bytes(d);
  uint32_t esp = cpu.esp;
  for (int r = R_EAX; r <= R_EDI; r++) reach_or_stop(d, esp - (r + 1) * w, w, true);
  for (int r = R_EAX; r <= R_EDI; r++) {
    cpu.esp -= w;
    bus_write(d, cpu.esp, r == R_ESP ? esp : reg_l(r), w);
  }
}

// The same backwards; the esp slot is skipped.
void popad(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  int w = operand_bytes(d);
  for (int r = R_EDI; r >= R_EAX; r--)
    if (r != R_ESP) reach_or_stop(d, cpu.esp + (R_EDI - r) * w, w, false);
  for (int r = R_EDI; r >= R_EAX; r--) {
    if (r != R_ESP) reg_write(r, bus_read(d, cpu.esp, w), w);
    cpu.esp += w;
  }
}

// The nesting level counts modulo 32; level n copies n - 1 frame pointers
// of the enclosing frames.
void enter(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  int w = operand_bytes(d);
  uint32_t level = d.id_src.value & 31;
  uint32_t sp = cpu.esp - w, bp = cpu.ebp;
  reach_or_stop(d, sp, w, true);
  if (level > 0) {
    for (uint32_t i = 1; i < level; i++) {
      reach_or_stop(d, bp -= w, w, false);
      reach_or_stop(d, sp -= w, w, true);
    }
    reach_or_stop(d, sp - w, w, true);
  }
  cpu.esp -= w;
  bus_write(d, cpu.esp, cpu.ebp, w);
  uint32_t frame = cpu.esp, ebp = cpu.ebp;
  if (level > 0) {
    for (uint32_t i = 1; i < level; i++) {
      ebp -= w;
      uint32_t v = bus_read(d, ebp, w);
      cpu.esp -= w;
      bus_write(d, cpu.esp, v, w);
    }
    cpu.esp -= w;
    bus_write(d, cpu.esp, frame, w);
  }
  reg_write(R_EBP, frame, w);
  cpu.esp -= d.id_dest.value;
}

} // namespace EHelperImpl
