// Differential testing: the reference-side entry points and the test-side hooks.
#ifndef QUIX_DIFFTEST_H
#define QUIX_DIFFTEST_H

#include <cstdint>

extern "C" {
void difftest_memcpy_from_dut(unsigned int dest, void *src, unsigned long n);
void difftest_getregs(void *r);
void difftest_setregs(const void *r);
void difftest_exec(unsigned long n);
void difftest_init();

void init_difftest(char *ref_so_file, long img_size);
void difftest_skip_ref();
void difftest_skip_dut();
void difftest_step(unsigned int eip);
}

// The image loader put bytes of the image at [addr, addr + len) in guest
// memory; called before init_difftest, once per span.
void difftest_loaded(uint32_t addr, uint32_t len);

// A reference is bound (-d): the instruction loop compares every instruction.
bool difftest_bound();
// gdb changed the registers (the nine words of the record) or n bytes of
// memory from addr, to src, between two instructions: the same change on the
// reference, if one is bound, so that the next comparison does not take it
// for a difference.
void difftest_push_regs();
// The bound reference has the optional flags entries: the flags reach it too.
bool difftest_takes_flags();
void difftest_push_memory(uint32_t addr, const void *src, uint32_t n);
// Length in bytes of the instruction at a guest address, as the opcode
// tables decode it; the mismatch report shows that many bytes.
uint32_t difftest_instruction_length(uint32_t addr);
// The EFLAGS bits the i386 leaves undefined after the instruction at addr,
// which the compared loop of the i386 model does not compare.
uint32_t difftest_undefined_flags(uint32_t addr);

#endif
