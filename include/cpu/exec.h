// Opcode dispatch: the table entry, the tables and the execute helpers.
#ifndef QUIX_CPU_EXEC_H
#define QUIX_CPU_EXEC_H

#include "cpu/decode.h"
#include "cpu/model.h"
#include "cpu/reg.h"
#include "memory/memory.h"

#include <array>

// Every decode and execute helper takes a fetch position: the next_eip of
// the record it works on (record()).
typedef void (*helper_fun)(unsigned int *eip);

struct OpcodeEntry {
  helper_fun decode; // null for instructions without operands
  helper_fun execute;
  int width; // 0: the operand size, 2 under 0x66, else 4
};

// Per row of opcode_table<M>, its decode and execute helpers as one
// function, for the 32-bit operand size: the instruction loop's dispatch
// (src/cpu/exec/steps.cpp). A step takes the fetch position after the
// opcode. It runs its instruction, sets cpu.eip (a jump's target included;
// jump_taken is false again), counts the instruction and counts it off
// steps_left, and unless that reaches 0 or the run state is no longer
// RUNNING, fetches the next opcode and continues with that opcode's step (a
// tail call). It returns the address of the next instruction. Its helpers
// work on a record in registers and publish it to decoding before a report
// or a fatal stop. They are entered only where the instruction begins in
// plain memory (code_is_plain); opcode_steps_at chooses.
typedef uint32_t (*step_fun)(uint32_t next_eip);
// How many more instructions the steps run before they return to the loop.
// The emulator thread's alone.
extern int64_t steps_left;

// The steps of model M. table: the same rows through the tables, with the
// helpers out of line: the loop's dispatch while a window has a callback or
// a gdb watchpoint is set. A callback may change anything, which the
// inlined helpers of inlined do not expect in the middle of an instruction;
// the watchpoints' bus hook is folded away in them.
template <Model M> struct model_steps {
  static const std::array<step_fun, 512> inlined;
  static const std::array<step_fun, 512> table;
};
extern template struct model_steps<Model::q86>;
extern template struct model_steps<Model::i386>;

// The q86 model's, by their names of old.
inline const std::array<step_fun, 512> &opcode_steps = model_steps<Model::q86>::inlined;
inline const std::array<step_fun, 512> &table_steps = model_steps<Model::q86>::table;

// The steps the loop dispatches through. The memory layer's observers
// change, and the model is chosen, only while no instruction runs, so the
// loop chooses once per run.
template <Model M> static inline const step_fun *model_loop_steps() {
  if (unlikely(memory_watches_data())) return model_steps<M>::table.data();
#if QUIX_DISPLAY
  if (unlikely(memory_observes_windows())) return model_steps<M>::table.data();
#endif
  return model_steps<M>::inlined.data();
}

static inline const step_fun *loop_steps() {
  if (unlikely(cpu_model == Model::i386)) return model_loop_steps<Model::i386>();
  return model_loop_steps<Model::q86>();
}

// The instruction at pc through the tables, continuing as the inlined steps
// do: their entry where code_is_plain(pc) does not hold.
template <Model M> uint32_t checked_step(uint32_t pc);

// The inlined steps from pc on.
template <Model M> static inline uint32_t opcode_steps_at(uint32_t pc) {
  if (likely(code_is_plain(pc))) return model_steps<M>::inlined[pmem_fetch(pc, 1)](pc + 1);
  return checked_step<M>(pc);
}

// Runs instructions from pc on through the steps until the stretch is done
// or the run stops; returns the address of the next instruction.
static inline uint32_t run_steps(const step_fun *steps, uint32_t pc) {
  if (steps == model_steps<Model::q86>::inlined.data()) return opcode_steps_at<Model::q86>(pc);
  if (steps == model_steps<Model::i386>::inlined.data()) return opcode_steps_at<Model::i386>(pc);
  // A fetch, never a data access a watchpoint looks at.
  uint32_t opcode = paddr_read(pc, 1);
  return steps[opcode](pc + 1);
}

// A stub's report, its record published first.
#define TODO_AT(eip) (publish(record(eip)), TODO())

namespace EHelperImpl {
// dispatch
template <Model M> void operand_size(unsigned int *eip);
template <Model M> void real(unsigned int *eip);
template <Model M> void _2byte_esc(unsigned int *eip);
template <Model M> void gp1(unsigned int *eip);
template <Model M> void gp2(unsigned int *eip);
template <Model M> void gp3(unsigned int *eip);
template <Model M> void gp4(unsigned int *eip);
template <Model M> void gp5(unsigned int *eip);
template <Model M> void gp7(unsigned int *eip);
template <Model M> void gp8(unsigned int *eip);
template <Model M> void gp9(unsigned int *eip);
// arithmetic; the templates run by each model's own flag rules
template <Model M> void add(unsigned int *eip);
template <Model M> void adc(unsigned int *eip);
template <Model M> void sub(unsigned int *eip);
template <Model M> void sbb(unsigned int *eip);
template <Model M> void cmp(unsigned int *eip);
template <Model M> void inc(unsigned int *eip);
template <Model M> void dec(unsigned int *eip);
template <Model M> void neg(unsigned int *eip);
template <Model M> void mul(unsigned int *eip);
template <Model M> void imul1(unsigned int *eip);
template <Model M> void imul2(unsigned int *eip);
template <Model M> void imul3(unsigned int *eip);
void div(unsigned int *eip);
void idiv(unsigned int *eip);
void div_exact(unsigned int *eip);
void idiv_exact(unsigned int *eip);
void xadd(unsigned int *eip);
void cmpxchg(unsigned int *eip);
void cmpxchg8b(unsigned int *eip);
void daa(unsigned int *eip);
void das(unsigned int *eip);
void aaa(unsigned int *eip);
void aas(unsigned int *eip);
void aam(unsigned int *eip);
void aad(unsigned int *eip);
// logic, shifts, rotates, bits
template <Model M> void and_(unsigned int *eip);
template <Model M> void or_(unsigned int *eip);
template <Model M> void xor_(unsigned int *eip);
template <Model M> void test(unsigned int *eip);
void not_(unsigned int *eip);
template <Model M> void shl(unsigned int *eip);
template <Model M> void shr(unsigned int *eip);
template <Model M> void sar(unsigned int *eip);
template <Model M> void rol(unsigned int *eip);
void ror(unsigned int *eip);
void rcl(unsigned int *eip);
void rcr(unsigned int *eip);
void shld(unsigned int *eip);
void shrd(unsigned int *eip);
void bt(unsigned int *eip);
void bts(unsigned int *eip);
void btr(unsigned int *eip);
void btc(unsigned int *eip);
void bsf(unsigned int *eip);
void bsr(unsigned int *eip);
void setcc(unsigned int *eip);
void setcc_parity(unsigned int *eip);
// data movement and stack
void mov(unsigned int *eip);
void movsx(unsigned int *eip);
void movzx(unsigned int *eip);
void lea(unsigned int *eip);
void cmov(unsigned int *eip);
void xchg(unsigned int *eip);
void xchg_eax(unsigned int *eip);
void bswap(unsigned int *eip);
void xlat(unsigned int *eip);
template <Model M> void movs(unsigned int *eip);
void cmps(unsigned int *eip);
void stos(unsigned int *eip);
void lods(unsigned int *eip);
void scas(unsigned int *eip);
void cltd(unsigned int *eip);
void cwtl(unsigned int *eip);
void cbw(unsigned int *eip);
void push(unsigned int *eip);
void pop(unsigned int *eip);
void pusha(unsigned int *eip);
void popa(unsigned int *eip);
void pushad(unsigned int *eip);
void popad(unsigned int *eip);
void enter(unsigned int *eip);
void leave(unsigned int *eip);
// control transfer
void jmp(unsigned int *eip);
void jcc(unsigned int *eip);
void jcc_parity(unsigned int *eip);
void jecxz(unsigned int *eip);
void loop(unsigned int *eip);
void loopz(unsigned int *eip);
void loopnz(unsigned int *eip);
void jmp_rm(unsigned int *eip);
void call(unsigned int *eip);
void call_rm(unsigned int *eip);
void ret(unsigned int *eip);
// the flags as a whole, and the i386 model's prefixes
void pushf(unsigned int *eip);
void popf(unsigned int *eip);
void lahf(unsigned int *eip);
void sahf(unsigned int *eip);
void clc(unsigned int *eip);
void stc(unsigned int *eip);
void cmc(unsigned int *eip);
void cld(unsigned int *eip);
void std_(unsigned int *eip);
void repeat(unsigned int *eip);
void lock(unsigned int *eip);
void cpuid(unsigned int *eip);
void rdtsc(unsigned int *eip);
// port I/O and system
void in(unsigned int *eip);
void out(unsigned int *eip);
void lidt(unsigned int *eip);
void mov_r2cr(unsigned int *eip);
void mov_cr2r(unsigned int *eip);
void int_(unsigned int *eip);
void iret(unsigned int *eip);
// the trap, the invalid-opcode report, nop
void nop(unsigned int *eip);
void quix_trap(unsigned int *eip);
void inv(unsigned int *eip);
} // namespace EHelperImpl

// 0x00..0xff one-byte opcodes, 0x100 | b the two-byte opcode 0x0f b, per
// model; the group tables are indexed by the reg field of the ModR/M byte.
#include "cpu/opcode-table.h"

// The rest of the dispatch step once the entry is known: widths, decode,
// execute.
static inline void dispatch_entry(unsigned int *eip, const OpcodeEntry &e) {
  DecodeInfo &d = record(eip);
  int w = e.width != 0 ? e.width : 4 >> d.operand_size_16;
  d.id_src.width = w;
  d.id_dest.width = w;
  d.id_src2.width = w;
  if (e.decode) e.decode(eip);
  e.execute(eip);
}

// The dispatch step: fetch the opcode byte at the fetch position, look it up.
// A fetch: past the watchpoints' hook, as every read of the instruction is.
template <Model M> static inline void dispatch(unsigned int *eip) {
  uint32_t opcode = paddr_read(*eip, 1);
  (*eip)++;
  record(eip).opcode = opcode;
  dispatch_entry(eip, opcode_table<M>[opcode]);
}

#endif
