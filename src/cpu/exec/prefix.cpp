// The operand-size prefix and the 0x0f escape: both dispatch once more.
#include "cpu/exec.h"

namespace EHelperImpl {

namespace {
// Clears the flag however the nested dispatch ends: the 16-bit call and
// return throw.
struct operand_size_scope {
  operand_size_scope() { decoding.operand_size_16 = true; }
  ~operand_size_scope() { decoding.operand_size_16 = false; }
};
} // namespace

void operand_size(unsigned int *eip) {
  operand_size_scope scope;
  real(eip);
}

void real(unsigned int *eip) { dispatch(eip); }

void _2byte_esc(unsigned int *eip) {
  uint32_t opcode = 0x100 | vaddr_read(*eip, 1);
  (*eip)++;
  decoding.opcode = opcode;
  dispatch_entry(eip, opcode_table[opcode]);
}

} // namespace EHelperImpl
