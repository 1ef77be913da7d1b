// The operand readers, the ModR/M decoder and the write-back in the form the
// helpers inline. Each decode helper passes constant operands and load flags,
// so it gets its own straight-line copy with the fetch position in a
// register. Where one must report a fault (a write to an immediate, a 16-bit
// signed immediate) it falls back to the function of decode.cpp that names
// it in the report.
#ifndef QUIX_CPU_OPERAND_H
#define QUIX_CPU_OPERAND_H

#include "cpu/decode.h"
#include "cpu/rtl.h"
#include "memory/memory.h"

#define QUIX_INLINE inline __attribute__((always_inline))

static QUIX_INLINE uint32_t reg_read(uint32_t r, int width) {
  if (likely(width == 4)) return reg_l(r);
  if (width == 1) return reg_b(r);
  uint32_t v;
  rtl_lr(&v, r, width);
  return v;
}

static QUIX_INLINE void reg_write(uint32_t r, uint32_t v, int width) {
  if (likely(width == 4)) {
    reg_l(r) = v;
    return;
  }
  if (width == 1) {
    reg_b(r) = (uint8_t)v;
    return;
  }
  rtl_sr(r, &v, width);
}

// The operand of decoding that is op of d.
static QUIX_INLINE Operand *published_operand(DecodeInfo &d, Operand *op) {
  if (op == &d.id_src) return &decoding.id_src;
  if (op == &d.id_dest) return &decoding.id_dest;
  return &decoding.id_src2;
}

// Runs an out-of-line function f on decoding, with d published first and
// taking decoding's state back after: the function may report, stop or read
// the record.
template <class F> static QUIX_INLINE void with_published(DecodeInfo &d, F f) {
  publish(d);
  f();
  if (&d != &decoding) copy_record(d, decoding);
}

// The bus as a helper uses it: an access that may stop at the end of memory
// publishes the record first (the same comparison as the bound check's, so
// the compiler merges the two).
static QUIX_INLINE uint32_t bus_read(const DecodeInfo &d, uint32_t addr, int len) {
  if (unlikely(addr > PMEM_SIZE - 4)) publish(d);
  return vaddr_read(addr, len);
}

static QUIX_INLINE void bus_write(const DecodeInfo &d, uint32_t addr, uint32_t v, int len) {
  if (unlikely(addr > PMEM_SIZE - 4)) publish(d);
  vaddr_write(addr, v, len);
}

// bus_read for the instruction's own bytes: a fetch, which gdb's
// watchpoints do not see (they stop on data accesses only).
static QUIX_INLINE uint32_t bus_fetch(const DecodeInfo &d, uint32_t addr, int len) {
  if (unlikely(addr > PMEM_SIZE - 4)) publish(d);
  return paddr_read(addr, len);
}

// A byte of the instruction itself. A step's own record (not decoding)
// belongs to an instruction that begins in plain memory (code_is_plain,
// checked before its step is entered), so it is read straight from memory;
// decoding's, on the out-of-line path, goes through the bus.
static QUIX_INLINE uint32_t fetch_read(const DecodeInfo &d, uint32_t addr, int len) {
  if (&d != &decoding) return pmem_fetch(addr, len);
  return bus_fetch(d, addr, len);
}

// operand_write with the value itself.
static QUIX_INLINE void operand_store(DecodeInfo &d, Operand *op, uint32_t v) {
  if (op->kind == OPERAND_REG) return reg_write(op->reg_index, v, op->width);
  if (likely(op->kind == OPERAND_MEM)) return bus_write(d, op->mem_addr, v, op->width);
  // Any other kind stops there before the value is read (on a copy, so that
  // a step's record stays in registers).
  publish(d);
  Operand stopped = *op;
  operand_write(&stopped, &stopped.value);
}

static QUIX_INLINE void sign_extend_source(Operand const &wide, Operand &narrow) {
  if (wide.width > narrow.width) {
    narrow.value = rtl_sext(narrow.value, narrow.width);
    narrow.width = wide.width;
  }
}

// DopHelperImpl::I.
static QUIX_INLINE void imm_read(unsigned int *eip, Operand *op) {
  uint32_t pc = *eip;
  int w = op->width;
  op->kind = OPERAND_IMM;
  uint32_t v = fetch_read(record(eip), pc, w);
  *eip = pc + w;
  op->imm = v;
  // Two plain stores, which gcc would otherwise merge into one vector store
  // that the execute helper reads back a field at a time (taken in with
  // other changes, not measured alone: bench/RESULTS.md, row c783884).
  asm("" : "+r"(v));
  op->value = v;
}

// DopHelperImpl::SI; a 16-bit one goes to the function that reports it.
static QUIX_INLINE void signed_imm_read(unsigned int *eip, Operand *op) {
  DecodeInfo &d = record(eip);
  if (unlikely(op->width != 1 && op->width != 4))
    return with_published(d, [&] { DopHelperImpl::SI(&decoding.next_eip, published_operand(d, op), true); });
  imm_read(eip, op);
}

// The effective address of a memory form (mod 0, 1 or 2), with the SIB byte
// and displacement read at pc.
static QUIX_INLINE uint32_t modrm_address(const DecodeInfo &d, uint32_t &pc, uint32_t mod,
                                          uint32_t rm_field) {
  uint32_t addr;
  if (likely(rm_field != 4)) {
    // No SIB byte: the base register, or with mod 0 and rm 5 none.
    if (mod == 1) {
      addr = rtl_sext(fetch_read(d, pc, 1), 1) + cpu.gpr[rm_field]._32;
      pc += 1;
    } else if (mod == 2) {
      addr = fetch_read(d, pc, 4) + cpu.gpr[rm_field]._32;
      pc += 4;
    } else if (rm_field == 5) {
      addr = fetch_read(d, pc, 4);
      pc += 4;
    } else {
      addr = cpu.gpr[rm_field]._32;
    }
  } else {
    uint32_t sib = fetch_read(d, pc, 1);
    pc++;
    uint32_t scale = sib >> 6, index = (sib >> 3) & 7, base = sib & 7;
    addr = 0;
    bool has_base = true;
    if (mod == 1) {
      addr = rtl_sext(fetch_read(d, pc, 1), 1);
      pc += 1;
    } else if (mod == 2 || base == 5) {
      has_base = mod == 2;
      addr = fetch_read(d, pc, 4);
      pc += 4;
    }
    if (has_base) addr += cpu.gpr[base]._32;
    // Index 4 means none, so esp can only be a base.
    if (index != 4) addr += cpu.gpr[index]._32 << scale;
  }
  return addr;
}

// The ModR/M byte at the fetch position with its SIB byte and displacement:
// the r/m operand and, if given, the reg operand, each loaded if asked.
static QUIX_INLINE void modrm_decode(unsigned int *eip, Operand *rm, bool load_rm, Operand *reg,
                                     bool load_reg) {
  DecodeInfo &d = record(eip);
  uint32_t pc = *eip;
  uint32_t byte = fetch_read(d, pc, 1);
  pc++;
  uint32_t mod = byte >> 6, reg_field = (byte >> 3) & 7, rm_field = byte & 7;
  d.modrm_reg = reg_field;

  if (reg != nullptr) {
    reg->kind = OPERAND_REG;
    reg->reg_index = reg_field;
    if (load_reg) reg->value = reg_read(reg_field, reg->width);
  }

  if (mod == 3) {
    rm->kind = OPERAND_REG;
    rm->reg_index = rm_field;
    if (load_rm) rm->value = reg_read(rm_field, rm->width);
    *eip = pc;
    return;
  }

  // One case per memory form, so that each computes its address with mod and
  // rm as constants.
  uint32_t addr;
  switch (byte & 0xc7) {
#define QUIX_MODRM_FORM(form)                                                  \
  case form: addr = modrm_address(d, pc, (form) >> 6, (form) & 7); break;
#define QUIX_MODRM_FORMS(m)                                                    \
  QUIX_MODRM_FORM(m | 0) QUIX_MODRM_FORM(m | 1) QUIX_MODRM_FORM(m | 2)          \
  QUIX_MODRM_FORM(m | 3) QUIX_MODRM_FORM(m | 4) QUIX_MODRM_FORM(m | 5)          \
  QUIX_MODRM_FORM(m | 6)
    QUIX_MODRM_FORMS(0x00) QUIX_MODRM_FORM(0x07)
    QUIX_MODRM_FORMS(0x40) QUIX_MODRM_FORM(0x47)
    QUIX_MODRM_FORMS(0x80) QUIX_MODRM_FORM(0x87)
  default: __builtin_unreachable(); // mod is 0, 1 or 2 here
#undef QUIX_MODRM_FORMS
#undef QUIX_MODRM_FORM
  }
  rm->mem_addr = addr;
  rm->kind = OPERAND_MEM;
  if (load_rm) rm->value = bus_read(d, addr, rm->width);
  // Last, so that an immediate read next takes the position from here.
  *eip = pc;
}

#endif
