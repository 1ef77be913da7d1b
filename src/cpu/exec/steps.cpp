// How a row of the opcode tables runs: the steps of the instruction loop,
// generated from the rows, the out-of-line steps, and the execute helpers
// that only dispatch further (the operand-size prefix, the 0x0f escape and
// the groups), which both kinds of step and the 0x66 path share.
#include "cpu/exec.h"
#include "device/device.h"
#include "monitor/monitor.h"

#include <type_traits>
#include <utility>

namespace {
namespace e = EHelperImpl;

// The entry of a group table that the reg field of the ModR/M byte selects
// (the main entry's decode helper has read the byte; its widths stay). One
// case per entry, so that a step inlines each entry's helpers.
template <const OpcodeEntry *T, unsigned I> inline void group_entry(unsigned int *eip) {
  constexpr OpcodeEntry entry = T[I];
  if constexpr (entry.decode != nullptr) entry.decode(eip);
  entry.execute(eip);
}

template <const OpcodeEntry *T> inline void group_dispatch(unsigned int *eip) {
  switch (record(eip).modrm_reg & 7) {
  case 0: return group_entry<T, 0>(eip);
  case 1: return group_entry<T, 1>(eip);
  case 2: return group_entry<T, 2>(eip);
  case 3: return group_entry<T, 3>(eip);
  case 4: return group_entry<T, 4>(eip);
  case 5: return group_entry<T, 5>(eip);
  case 6: return group_entry<T, 6>(eip);
  case 7: return group_entry<T, 7>(eip);
  }
}

// Clears the flag however the nested dispatch ends: the 16-bit call and
// return throw.
struct operand_size_scope {
  DecodeInfo &d;
  explicit operand_size_scope(DecodeInfo &r) : d(r) { d.operand_size_16 = true; }
  ~operand_size_scope() { d.operand_size_16 = false; }
};
} // namespace

namespace EHelperImpl {
template <Model M> void gp1(unsigned int *eip) { group_dispatch<opcode_table_gp1<M>>(eip); }
template <Model M> void gp2(unsigned int *eip) { group_dispatch<opcode_table_gp2<M>>(eip); }
template <Model M> void gp3(unsigned int *eip) { group_dispatch<opcode_table_gp3<M>>(eip); }
template <Model M> void gp4(unsigned int *eip) { group_dispatch<opcode_table_gp4<M>>(eip); }
template <Model M> void gp5(unsigned int *eip) { group_dispatch<opcode_table_gp5<M>>(eip); }
template <Model M> void gp7(unsigned int *eip) { group_dispatch<opcode_table_gp7<M>>(eip); }
template <Model M> void gp8(unsigned int *eip) { group_dispatch<opcode_table_gp8<M>>(eip); }
template <Model M> void gp9(unsigned int *eip) { group_dispatch<opcode_table_gp9<M>>(eip); }

// A prefix past the longest instruction is invalid: without the limit, a run
// of prefixes would nest the dispatch until the host stack overflows.
template <Model M> void operand_size(unsigned int *eip) {
  if (*eip - cpu.eip >= MAX_INSTR_LEN) return inv(eip);
  operand_size_scope scope(record(eip));
  real<M>(eip);
  // A jump at operand size 16 cuts eip to 16 bits on the i386; a repeated
  // string instruction that goes on stays where it is, and so does an
  // instruction that ended the run with a divide error (ABORT is set inside
  // an instruction only by the guest's faults).
  if constexpr (M == Model::i386) {
    DecodeInfo &d = record(eip);
    bool string = (d.opcode >= 0xa4 && d.opcode <= 0xa7) || (d.opcode >= 0xaa && d.opcode <= 0xaf);
    bool fault = quix_state.load(std::memory_order_relaxed) == ABORT;
    if (d.jump_taken && !string && !fault) cpu.eip &= 0xffff;
  }
}

template <Model M> void real(unsigned int *eip) { dispatch<M>(eip); }

// The i386 model's repeat prefixes: the string instructions see which; any
// other instruction runs as without it (f3 before bsf and bsr is tzcnt and
// lzcnt on later processors, bsf and bsr before them; f3 0f 1e fb is
// endbr32, a hint nop).
void repeat(unsigned int *eip) {
  if (*eip - cpu.eip >= MAX_INSTR_LEN) return inv(eip);
  DecodeInfo &d = record(eip);
  struct scope {
    DecodeInfo &d;
    ~scope() { d.repeat = 0; }
  } restore{d};
  d.repeat = (uint8_t)d.opcode;
  real<Model::i386>(eip);
}

// One processor: lock has nothing to do.
void lock(unsigned int *eip) {
  if (*eip - cpu.eip >= MAX_INSTR_LEN) return inv(eip);
  real<Model::i386>(eip);
}

template <Model M> void _2byte_esc(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  uint32_t opcode = 0x100 | fetch_read(d, *eip, 1);
  (*eip)++;
  d.opcode = opcode;
  dispatch_entry(eip, opcode_table<M>[opcode]);
}
} // namespace EHelperImpl

namespace {
// What every step does to its record before and after its row. Functions of
// their own so that an unoptimised build has one copy instead of one per
// step; the steps inline them.
inline void step_assumptions(const DecodeInfo &d) {
  // Between instructions the operand size is 32 bits (the prefix helper
  // restores it however its instruction ends), so the helpers' 16-bit paths
  // fold away.
  if (d.operand_size_16) __builtin_unreachable();
  // And the jump flag is clear (every step clears it), so after a helper
  // that cannot set it the compiler drops the test at the end: which helpers
  // jump is known from their bodies, not from a list.
  if (d.jump_taken) __builtin_unreachable();
}

inline unsigned int *step_begin(DecodeInfo &d, uint32_t next_eip, uint32_t opcode, int w) {
  d.next_eip = next_eip;
  d.opcode = opcode;
  d.id_src.width = w;
  d.id_dest.width = w;
  return &d.next_eip;
}

// A jump leaves its target in cpu.eip; the run continues at next_eip.
inline uint32_t step_end(DecodeInfo &d) {
  if (d.jump_taken) {
    d.jump_taken = false;
    d.next_eip = cpu.eip;
  }
  return d.next_eip;
}

// quix_state is RUNNING: on x86 one comparison with the field in memory (an
// aligned 32-bit load is atomic there, and relaxed is all this needs; the
// signal handler's and the helpers' stores come in through memory).
inline bool still_running() {
#if defined(__x86_64__) || defined(__i386__)
  bool running;
  asm("cmpl %[running], %[state]" : "=@ccz"(running) : [running] "i"(RUNNING), [state] "m"(quix_state));
  return running;
#else
  return quix_state.load(std::memory_order_relaxed) == RUNNING;
#endif
}

// What the loop did between two instructions, at the end of each step: the
// next instruction's address, the count and the device hook; then, unless
// the loop's stretch is done or the run stopped, the next instruction. A
// tail call: the steps continue one into the next without a return (in
// wall time 0.78-1.00 of the loop's one call per instruction:
// bench/RESULTS.md, row c0de462). The inlined steps continue through
// opcode_steps_at, the out-of-line ones through table_steps.
template <Model M, bool inlined> inline uint32_t step_continue(uint32_t pc) {
  cpu.eip = pc;
  nr_guest_instr_add(1);
  device_update();
  if (--steps_left == 0 || !still_running()) return pc;
  if constexpr (inlined) return opcode_steps_at<M>(pc);
  // A fetch, never a data access a watchpoint looks at.
  return model_steps<M>::table[paddr_read(pc, 1)](pc + 1);
}

// Runs a row with a ModR/M byte in one copy for the register form and one
// for the memory forms (the decode helper reads the byte again; the compiler
// merges the reads), so that neither tests the operand kind again when it
// writes back. bench/RESULTS.md: row 03533b5 (quix-headless, with the groups'
// switch), a45b175 (quix, whose window test then kept the reads apart) and
// 136bed3 (quix, once they merge). Always inlined: otherwise gcc merges the
// two calls before it inlines the helper (crc32 1.8 % more under callgrind).
template <class F>
QUIX_INLINE void by_modrm_form(const DecodeInfo &d, uint32_t next_eip, const F &run) {
  if ((fetch_read(d, next_eip, 1) >> 6) == 3)
    run();
  else
    run();
}

// The step of row OP: its decode and execute helpers called directly at the
// row's width. The row is a constant here, so the helpers are inlined into
// the step and the compiler folds the operand kinds, the width, the
// condition code and the group entry that the row fixes. The helpers work
// on a local record, which lives in registers, unless the row dispatches
// through the tables (0x66): then on decoding itself.
// Whether a row's helper is a given one. A template match rather than a
// comparison of the addresses: with the null-pointer checks of the
// undefined-behaviour sanitizer gcc no longer folds the address of a helper
// template (a weak symbol, which could be null) in a constant expression.
template <auto F, auto G> struct same_helper : std::false_type {};
template <auto F> struct same_helper<F, F> : std::true_type {};

template <Model M, unsigned OP> [[gnu::flatten]] uint32_t opcode_step(uint32_t next_eip) {
  static constexpr OpcodeEntry row = opcode_table<M>[OP];
  DecodeInfo local{};
  // The prefixes dispatch through the tables.
  constexpr bool prefix = same_helper<row.execute, e::operand_size<M>>::value ||
                          same_helper<row.execute, e::repeat>::value ||
                          same_helper<row.execute, e::lock>::value;
  DecodeInfo &d = prefix ? decoding : local;
  step_assumptions(d);
#if QUIX_DISPLAY
  // And no one observes window accesses (the loop dispatches table_steps
  // then), so the bus inlines its window path without a call.
  if (memory_observes_windows()) __builtin_unreachable();
#endif
  // Nor a gdb watchpoint (the loop dispatches table_steps then either).
  if (memory_watches_data()) __builtin_unreachable();
  if constexpr (OP == 0x0f) {
    // The escape's helper at the operand size known here: the second byte's
    // step sets the opcode and widths and handles its own jump, so this one
    // only passes it on (a tail call).
    uint32_t second = 0x100 | fetch_read(d, next_eip, 1);
    return model_steps<M>::inlined[second](next_eip + 1);
  }
  constexpr int w = row.width == 0 ? 4 : row.width;
  unsigned int *eip = step_begin(d, next_eip, OP, w);
  // Only imul with three operands has a second source: its rows decode it.
  if constexpr (same_helper<row.execute, e::imul3<M>>::value) d.id_src2.width = w;
  auto run = [eip] {
    if constexpr (row.decode != nullptr) row.decode(eip);
    row.execute(eip);
  };
  if constexpr (DHelperImpl::reads_modrm(row.decode))
    by_modrm_form(d, next_eip, run);
  else
    run();
  return step_continue<M, true>(step_end(d));
}

// Row OP through the tables, as under 0x66, its helpers out of line.
template <Model M, unsigned OP> uint32_t table_step(uint32_t next_eip) {
  decoding.next_eip = next_eip;
  decoding.opcode = OP;
  dispatch_entry(&decoding.next_eip, opcode_table<M>[OP]);
  return step_continue<M, false>(step_end(decoding));
}

template <Model M, size_t... OP>
constexpr std::array<step_fun, sizeof...(OP)> make_steps(std::index_sequence<OP...>) {
  return {{opcode_step<M, OP>...}};
}

template <Model M, size_t... OP>
constexpr std::array<step_fun, sizeof...(OP)> make_table_steps(std::index_sequence<OP...>) {
  return {{table_step<M, OP>...}};
}
} // namespace

template <Model M>
const std::array<step_fun, 512> model_steps<M>::inlined = make_steps<M>(std::make_index_sequence<512>());

// The instruction at pc through the tables, on decoding (its bytes may lie
// in a window or run past the end of memory, and the bus sees each), then on
// as an inlined step goes. Out of line: the steps' flatten would otherwise
// inline it into each.
template <Model M> [[gnu::noinline]] uint32_t checked_step(uint32_t pc) {
  uint32_t opcode = paddr_read(pc, 1);
  decoding.next_eip = pc + 1;
  decoding.opcode = opcode;
  dispatch_entry(&decoding.next_eip, opcode_table<M>[opcode]);
  return step_continue<M, true>(step_end(decoding));
}
template <Model M>
const std::array<step_fun, 512> model_steps<M>::table = make_table_steps<M>(std::make_index_sequence<512>());

template struct model_steps<Model::q86>;
template struct model_steps<Model::i386>;
template uint32_t checked_step<Model::q86>(uint32_t pc);
template uint32_t checked_step<Model::i386>(uint32_t pc);

// Every model's helpers out of line too, for code outside the CPU that
// reads the tables (the tests).
#define QUIX_MODEL_HELPER(name)                                                \
  template void EHelperImpl::name<Model::q86>(unsigned int *);                 \
  template void EHelperImpl::name<Model::i386>(unsigned int *);
QUIX_MODEL_HELPER(operand_size) QUIX_MODEL_HELPER(real) QUIX_MODEL_HELPER(_2byte_esc)
QUIX_MODEL_HELPER(gp1) QUIX_MODEL_HELPER(gp2) QUIX_MODEL_HELPER(gp3) QUIX_MODEL_HELPER(gp4)
QUIX_MODEL_HELPER(gp5) QUIX_MODEL_HELPER(gp7) QUIX_MODEL_HELPER(gp8) QUIX_MODEL_HELPER(gp9)
QUIX_MODEL_HELPER(add) QUIX_MODEL_HELPER(adc) QUIX_MODEL_HELPER(sub) QUIX_MODEL_HELPER(sbb)
QUIX_MODEL_HELPER(cmp) QUIX_MODEL_HELPER(inc) QUIX_MODEL_HELPER(dec) QUIX_MODEL_HELPER(neg)
QUIX_MODEL_HELPER(mul) QUIX_MODEL_HELPER(imul1) QUIX_MODEL_HELPER(imul2) QUIX_MODEL_HELPER(imul3)
QUIX_MODEL_HELPER(and_) QUIX_MODEL_HELPER(or_) QUIX_MODEL_HELPER(xor_) QUIX_MODEL_HELPER(test)
QUIX_MODEL_HELPER(shl) QUIX_MODEL_HELPER(shr) QUIX_MODEL_HELPER(sar) QUIX_MODEL_HELPER(rol)
QUIX_MODEL_HELPER(movs)
#undef QUIX_MODEL_HELPER
