// Operand readers, the write-back of results and the decode helpers, one
// per operand pattern of the opcode tables.
#include "cpu/operand.h"

DecodeInfo decoding;

// The helpers write back with operand_store (cpu/operand.h); kept by name as
// the one that reports a write to an immediate.
void operand_write(Operand *op, unsigned int *src) {
  switch (op->kind) {
  case OPERAND_REG: rtl_sr(op->reg_index, src, op->width); return;
  case OPERAND_MEM: bus_write(decoding, op->mem_addr, *src, op->width); return;
  default: quix_assert(0);
  }
}

// Kept: an entry of the decoder's interface; the helpers inline sign_extend_source.
void sign_extend_if_required(Operand const &wide, Operand &narrow) {
  sign_extend_source(wide, narrow);
}

namespace DopHelperImpl {

void r(unsigned int *eip, Operand *op, bool load_val) {
  op->kind = OPERAND_REG;
  uint32_t r = record(eip).opcode & 7;
  op->reg_index = r;
  if (load_val) op->value = reg_read(r, op->width);
}

void a(unsigned int *, Operand *op, bool load_val) {
  op->kind = OPERAND_REG;
  op->reg_index = R_EAX;
  if (load_val) op->value = reg_read(R_EAX, op->width);
}

void I(unsigned int *eip, Operand *op, bool) { imm_read(eip, op); }

// 16-bit displacements and push immediates are outside the subset.
void SI(unsigned int *eip, Operand *op, bool) {
  quix_guest_assert(QUIX_FAULT_ILLEGAL, op->width == 1 || op->width == 4);
  imm_read(eip, op);
}

} // namespace DopHelperImpl

namespace DHelperImpl {

// The operands of the record at eip.
static QUIX_INLINE Operand *src_of(unsigned int *eip) { return &record(eip).id_src; }
static QUIX_INLINE Operand *dest_of(unsigned int *eip) { return &record(eip).id_dest; }

static void accumulator(Operand *op, bool load_val) { DopHelperImpl::a(nullptr, op, load_val); }

static void register_dx(Operand *op) {
  op->kind = OPERAND_REG;
  op->reg_index = R_EDX;
  op->value = reg_w(R_DX);
}

void G2E(unsigned int *eip) { modrm_decode(eip, dest_of(eip), true, src_of(eip), true); }
void E2G(unsigned int *eip) { modrm_decode(eip, src_of(eip), true, dest_of(eip), true); }
// A store must not read its destination first: it may be a device window.
void mov_G2E(unsigned int *eip) { modrm_decode(eip, dest_of(eip), false, src_of(eip), true); }
void mov_E2G(unsigned int *eip) { modrm_decode(eip, src_of(eip), true, dest_of(eip), false); }
void lea_M2G(unsigned int *eip) { modrm_decode(eip, src_of(eip), false, dest_of(eip), false); }
void E(unsigned int *eip) { modrm_decode(eip, dest_of(eip), true, nullptr, false); }
void setcc_E(unsigned int *eip) { modrm_decode(eip, dest_of(eip), false, nullptr, false); }
void gp7_E(unsigned int *eip) { modrm_decode(eip, dest_of(eip), false, nullptr, false); }

void I2E(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  modrm_decode(eip, &d.id_dest, true, nullptr, false);
  imm_read(eip, &d.id_src);
}

void mov_I2E(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  modrm_decode(eip, &d.id_dest, false, nullptr, false);
  imm_read(eip, &d.id_src);
}

void I_E2G(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  modrm_decode(eip, &d.id_src2, true, &d.id_dest, false);
  imm_read(eip, &d.id_src);
}

// 0x6b: the r/m and destination at the operand size, the immediate one byte.
void SI_E2G(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  d.id_src.width = 1;
  modrm_decode(eip, &d.id_src2, true, &d.id_dest, false);
  signed_imm_read(eip, &d.id_src);
}

void SI2E(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  Operand *id_dest = &d.id_dest; // the name the check's report shows
  quix_assert(id_dest->width == 2 || id_dest->width == 4);
  d.id_src.width = 1;
  modrm_decode(eip, id_dest, true, nullptr, false);
  signed_imm_read(eip, &d.id_src);
}

void gp2_1_E(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  modrm_decode(eip, &d.id_dest, true, nullptr, false);
  d.id_src.kind = OPERAND_IMM;
  d.id_src.imm = 1;
  d.id_src.value = 1;
}

void gp2_cl2E(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  modrm_decode(eip, &d.id_dest, true, nullptr, false);
  d.id_src.kind = OPERAND_REG;
  d.id_src.reg_index = R_ECX;
  d.id_src.value = reg_b(R_CL);
}

void gp2_Ib2E(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  d.id_src.width = 1;
  modrm_decode(eip, &d.id_dest, true, nullptr, false);
  imm_read(eip, &d.id_src);
}

// The r/m operand's register or address only (bt's memory forms reach
// past it; cmpxchg8b and the hint nops read nothing here).
void E_addr(unsigned int *eip) { modrm_decode(eip, dest_of(eip), false, nullptr, false); }

// shld and shrd: the count in id_src2, an immediate byte or CL.
void G2E_Ib(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  modrm_decode(eip, &d.id_dest, true, &d.id_src, true);
  d.id_src2.width = 1;
  imm_read(eip, &d.id_src2);
}

void G2E_cl(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  modrm_decode(eip, &d.id_dest, true, &d.id_src, true);
  d.id_src2.kind = OPERAND_REG;
  d.id_src2.reg_index = R_ECX;
  d.id_src2.value = reg_b(R_CL);
}

void I2a(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  accumulator(&d.id_dest, true);
  imm_read(eip, &d.id_src);
}

void test_I(unsigned int *eip) { imm_read(eip, src_of(eip)); }

void r(unsigned int *eip) { DopHelperImpl::r(eip, dest_of(eip), true); }

void mov_I2r(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  DopHelperImpl::r(eip, &d.id_dest, false);
  imm_read(eip, &d.id_src);
}

void I(unsigned int *eip) { imm_read(eip, dest_of(eip)); }

void J(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  Operand *op = &d.id_dest;
  int w = op->width;
  if (unlikely(w != 1 && w != 4)) return DopHelperImpl::SI(eip, op, true);
  uint32_t pc = *eip;
  op->kind = OPERAND_IMM;
  uint32_t raw = fetch_read(d, pc, w);
  pc += w;
  *eip = pc;
  uint32_t displacement = w == 1 ? rtl_sext(raw, 1) : raw;
  op->imm = displacement;
  op->value = raw;
  d.jump_target = displacement + pc;
}

// 0x9a: the offset at the operand size, then a 16-bit selector that this
// machine, having no segments, skips.
void far_ptr(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  imm_read(eip, &d.id_dest);
  d.jump_target = d.id_dest.imm;
  *eip += 2;
}

void push_SI(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  signed_imm_read(eip, &d.id_dest);
  if (d.id_dest.width == 1) {
    d.id_dest.imm = rtl_sext(d.id_dest.value, 1);
    d.id_dest.value = d.id_dest.imm;
  }
}

// The absolute address is 4 bytes whatever the operand size.
void O2a(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  d.id_src.kind = OPERAND_MEM;
  d.id_src.mem_addr = fetch_read(d, *eip, 4);
  *eip += 4;
  d.id_src.value = bus_read(d, d.id_src.mem_addr, d.id_src.width);
  accumulator(&d.id_dest, false);
}

void a2O(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  accumulator(&d.id_src, true);
  d.id_dest.kind = OPERAND_MEM;
  d.id_dest.mem_addr = fetch_read(d, *eip, 4);
  *eip += 4;
}

void in_I2a(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  d.id_src.width = 1;
  imm_read(eip, &d.id_src);
  accumulator(&d.id_dest, false);
}

void out_a2I(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  accumulator(&d.id_src, true);
  d.id_dest.width = 1;
  imm_read(eip, &d.id_dest);
}

void in_dx2a(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  register_dx(&d.id_src);
  accumulator(&d.id_dest, false);
}

void out_a2dx(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  accumulator(&d.id_src, true);
  register_dx(&d.id_dest);
}

// enter: the frame size (16 bits) in id_dest, the nesting level (a byte) in
// id_src.
void enter_Iw_Ib(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  d.id_dest.width = 2;
  imm_read(eip, &d.id_dest);
  d.id_src.width = 1;
  imm_read(eip, &d.id_src);
}
} // namespace DHelperImpl
