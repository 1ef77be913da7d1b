// The operand-size prefix and the 0x0f escape: both dispatch once more.
#include "cpu/exec.h"
#include "cpu/reg.h"

namespace EHelperImpl {

namespace {
// Clears the flag however the nested dispatch ends: the 16-bit call and
// return throw.
struct operand_size_scope {
  operand_size_scope() { decoding.operand_size_16 = true; }
  ~operand_size_scope() { decoding.operand_size_16 = false; }
};
} // namespace

// An x86 instruction is at most 15 bytes long. Without the limit, a run of
// prefixes would nest the dispatch until the host stack overflows.
constexpr uint32_t MAX_INSTR_LEN = 15;

void operand_size(unsigned int *eip) {
  if (*eip - cpu.eip >= MAX_INSTR_LEN) return inv(eip);
  operand_size_scope scope;
  real(eip);
}

void real(unsigned int *eip) { dispatch(eip); }

void _2byte_esc(unsigned int *eip) {
  uint32_t opcode = 0x100 | vaddr_read(*eip, 1);
  (*eip)++;
  if (likely(!decoding.operand_size_16)) {
    *eip = loop_steps()[opcode](*eip);
    return;
  }
  decoding.opcode = opcode;
  dispatch_entry(eip, opcode_table[opcode]);
}

} // namespace EHelperImpl
