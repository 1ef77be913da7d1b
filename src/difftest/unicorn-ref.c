// A reference for differential testing over the Unicorn engine, an
// independent implementation of the i386: 128 MiB of memory at 0, flat
// 32-bit mode, the register record of nine words (eax ... edi, eip).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <unicorn/unicorn.h>

#define GUEST_MEMORY (128u * 1024 * 1024)
#define PAGE_PAST_THE_END 4096u

static uc_engine *uc;

// In the order of the register record.
static int record_registers[9] = {UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX,
                                  UC_X86_REG_EBX, UC_X86_REG_ESP, UC_X86_REG_EBP,
                                  UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_EIP};

static void check(uc_err err, const char *what) {
  if (err == UC_ERR_OK) return;
  fprintf(stderr, "unicorn reference: %s: %s\n", what, uc_strerror(err));
  exit(1);
}

void difftest_memcpy_from_dut(unsigned int dest, void *src, unsigned long n) {
  check(uc_mem_write(uc, dest, src, n), "uc_mem_write");
}

void difftest_getregs(void *r) {
  uint32_t words[9];
  void *slots[9];
  for (int i = 0; i < 9; i++) slots[i] = &words[i];
  check(uc_reg_read_batch(uc, record_registers, slots, 9), "uc_reg_read_batch");
  for (int i = 0; i < 9; i++) ((uint32_t *)r)[i] = words[i];
}

void difftest_setregs(const void *r) {
  uint32_t words[9];
  void *slots[9];
  for (int i = 0; i < 9; i++) {
    words[i] = ((const uint32_t *)r)[i];
    slots[i] = &words[i];
  }
  check(uc_reg_write_batch(uc, record_registers, slots, 9), "uc_reg_write_batch");
}

// The engine stops at the start of the instruction after the one it is
// to run. A store into a page it has translated code from (a guest's data
// often shares a page with its code) makes it start the storing
// instruction once more, so a second start at the same address only counts
// as the next instruction the third time (a jump to itself then runs twice,
// which changes nothing).
static uint64_t first_address;
static int starts;
// A repeated string instruction runs to its end: each element starts it
// again.
static int whole;

static void on_instruction(uc_engine *engine, uint64_t address, uint32_t size, void *data) {
  (void)size;
  (void)data;
  starts++;
  if (starts == 1) first_address = address;
  else if (address != first_address || (starts == 3 && !whole)) uc_emu_stop(engine);
}

static int is_repeated_string(uint32_t eip) {
  uint8_t bytes[15];
  if (uc_mem_read(uc, eip, bytes, sizeof bytes) != UC_ERR_OK) return 0;
  int repeated = 0, i = 0;
  for (; i < 14 && (bytes[i] == 0x66 || bytes[i] == 0xf0 || bytes[i] == 0xf2 || bytes[i] == 0xf3); i++)
    repeated |= bytes[i] == 0xf2 || bytes[i] == 0xf3;
  uint8_t op = bytes[i];
  return repeated && ((op >= 0xa4 && op <= 0xa7) || (op >= 0xaa && op <= 0xaf));
}

// An instruction the engine refuses (an exception, an unmapped access) is
// reported and leaves the registers as they were: the comparison that
// follows then points at it.
static void exec_one(void) {
  uint32_t eip;
  check(uc_reg_read(uc, UC_X86_REG_EIP, &eip), "uc_reg_read");
  starts = 0;
  whole = is_repeated_string(eip);
  uc_err err = uc_emu_start(uc, eip, (uint64_t)-1, 0, 0);
  if (err != UC_ERR_OK)
    fprintf(stderr, "unicorn reference: at eip = 0x%08x: %s\n", eip, uc_strerror(err));
}

void difftest_init(void) {
  check(uc_open(UC_ARCH_X86, UC_MODE_32, &uc), "uc_open");
  check(uc_mem_map(uc, 0, GUEST_MEMORY, UC_PROT_ALL), "uc_mem_map");
  // The engine takes the trap for an ordinary instruction and translates on
  // past it: code that ends at the last byte of memory needs the bytes after
  // it to be fetchable. No instruction runs there (QUIX stops first at an
  // access past the end), so the page cannot be written.
  check(uc_mem_map(uc, GUEST_MEMORY, PAGE_PAST_THE_END, UC_PROT_READ | UC_PROT_EXEC), "uc_mem_map");
  uc_hook hook;
  check(uc_hook_add(uc, &hook, UC_HOOK_CODE, (void *)on_instruction, NULL, 1, 0), "uc_hook_add");
}

// The EFLAGS word, for the i386 model's comparison of the flags.
uint32_t difftest_get_eflags(void) {
  uint32_t eflags;
  check(uc_reg_read(uc, UC_X86_REG_EFLAGS, &eflags), "uc_reg_read");
  return eflags;
}

void difftest_set_eflags(uint32_t eflags) {
  check(uc_reg_write(uc, UC_X86_REG_EFLAGS, &eflags), "uc_reg_write");
}

void difftest_exec(unsigned long n) {
  for (unsigned long i = 0; i < n; i++) exec_one();
}
