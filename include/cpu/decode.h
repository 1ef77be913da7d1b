// The decoder state of the current instruction, its operands and the
// operand readers that the decode helpers are built from.
#ifndef QUIX_CPU_DECODE_H
#define QUIX_CPU_DECODE_H

#include "common.h"

#include <cstddef>
#include <type_traits>

enum { OPERAND_REG = 0, OPERAND_MEM = 1, OPERAND_IMM = 2 };

struct Operand {
  uint32_t kind;
  int width;
  union {
    uint32_t reg_index;
    uint32_t mem_addr;
    uint32_t imm;
  };
  uint32_t value; // loaded at width and zero-extended, or an immediate's raw bytes
};

struct ModR_M {
  uint8_t mod; // bits 7..6
  uint8_t reg; // bits 5..3
  uint8_t rm;  // bits 2..0
};

static inline ModR_M modrm_fields(uint8_t byte) {
  return ModR_M{(uint8_t)(byte >> 6), (uint8_t)((byte >> 3) & 7), (uint8_t)(byte & 7)};
}

struct DecodeInfo {
  // First, so that a helper's fetch position is also its record (record()).
  uint32_t next_eip;
  uint32_t opcode; // 0x100 | second byte on the 0x0f page
  bool operand_size_16;
  uint8_t modrm_reg;
  bool jump_taken;
  // The i386 model's repeat prefix of the string instruction dispatched:
  // 0, 0xf2 or 0xf3. Set and cleared around the dispatch, on decoding only
  // (the prefix rows dispatch through the tables).
  uint8_t repeat;
  uint32_t jump_target;
  Operand id_src;
  Operand id_dest;
  Operand id_src2;
};

static_assert(std::is_standard_layout_v<DecodeInfo> && offsetof(DecodeInfo, next_eip) == 0,
              "a fetch position and its record are interconvertible");
extern DecodeInfo decoding;

// The record a helper works on is the one whose fetch position it is given.
// The out-of-line paths (0x66, table_steps, checked_step) pass decoding's; a
// step passes a local record, which the compiler keeps in registers, and
// publishes it wherever code outside the step can look: before a bus access
// that may stop at the end of memory, a report, a stub, a parity condition
// or a port access. Nothing reads decoding between instructions, so a step
// that ends normally leaves its record behind.
static inline DecodeInfo &record(unsigned int *eip) {
  return *reinterpret_cast<DecodeInfo *>(eip);
}

// Field by field: a copy of the whole record would keep a step's record in
// memory instead of registers.
static inline void copy_operand(Operand &to, const Operand &from) {
  to.kind = from.kind;
  to.width = from.width;
  to.reg_index = from.reg_index;
  to.value = from.value;
}

static inline void copy_record(DecodeInfo &to, const DecodeInfo &from) {
  to.next_eip = from.next_eip;
  to.opcode = from.opcode;
  to.operand_size_16 = from.operand_size_16;
  to.modrm_reg = from.modrm_reg;
  to.jump_taken = from.jump_taken;
  to.jump_target = from.jump_target;
  copy_operand(to.id_src, from.id_src);
  copy_operand(to.id_dest, from.id_dest);
  copy_operand(to.id_src2, from.id_src2);
}

static inline void publish(const DecodeInfo &d) {
  if (&d != &decoding) copy_record(decoding, d);
}

static inline void decoding_set_jmp(DecodeInfo &d, bool taken) { d.jump_taken = taken; }

void load_addr(unsigned int *eip, ModR_M *m, Operand *rm);
void operand_write(Operand *op, unsigned int *src);
void sign_extend_if_required(Operand const &wide, Operand &narrow);

namespace DopHelperImpl {
void r(unsigned int *eip, Operand *op, bool load_val);
void a(unsigned int *eip, Operand *op, bool load_val);
void I(unsigned int *eip, Operand *op, bool load_val);
void SI(unsigned int *eip, Operand *op, bool load_val);
} // namespace DopHelperImpl

namespace DHelperImpl {
// These begin with a ModR/M byte.
void G2E(unsigned int *eip);
void E2G(unsigned int *eip);
void mov_G2E(unsigned int *eip);
void mov_E2G(unsigned int *eip);
void lea_M2G(unsigned int *eip);
void E(unsigned int *eip);
void setcc_E(unsigned int *eip);
void gp7_E(unsigned int *eip);
void I2E(unsigned int *eip);
void mov_I2E(unsigned int *eip);
void I_E2G(unsigned int *eip);
void SI_E2G(unsigned int *eip);
void SI2E(unsigned int *eip);
void gp2_1_E(unsigned int *eip);
void gp2_cl2E(unsigned int *eip);
void gp2_Ib2E(unsigned int *eip);
void E_addr(unsigned int *eip);
void G2E_Ib(unsigned int *eip);
void G2E_cl(unsigned int *eip);
inline constexpr void (*modrm_helpers[])(unsigned int *) = {
    G2E, E2G, mov_G2E, mov_E2G, lea_M2G, E, setcc_E, gp7_E,
    I2E, mov_I2E, I_E2G, SI_E2G, SI2E, gp2_1_E, gp2_cl2E, gp2_Ib2E,
    E_addr, G2E_Ib, G2E_cl};

// These do not.
void I2a(unsigned int *eip);
void test_I(unsigned int *eip);
void r(unsigned int *eip);
void mov_I2r(unsigned int *eip);
void I(unsigned int *eip);
void J(unsigned int *eip);
void far_ptr(unsigned int *eip);
void push_SI(unsigned int *eip);
void O2a(unsigned int *eip);
void a2O(unsigned int *eip);
void in_I2a(unsigned int *eip);
void out_a2I(unsigned int *eip);
void in_dx2a(unsigned int *eip);
void out_a2dx(unsigned int *eip);
void enter_Iw_Ib(unsigned int *eip);

// The steps peek at the ModR/M byte of these rows to keep one copy for the
// register form and one for the memory forms. A test (tests/cpu/exec_test.cpp)
// runs every decode helper of the tables and checks this against what it
// reads.
constexpr bool reads_modrm(void (*decode)(unsigned int *)) {
  for (auto helper : modrm_helpers)
    if (helper == decode) return true;
  return false;
}
} // namespace DHelperImpl

#endif
