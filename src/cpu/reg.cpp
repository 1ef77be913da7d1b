/*
 * Holds the guest's register state and converts between its separately kept flags and the packed
 * EFLAGS word. The two conversions mirror each other bit for bit, so pushf, popf, lahf and sahf
 * agree on the layout. A self-test checks that the register views alias the same storage.
 */
#include "cpu/reg.h"
#include "cpu/rtl.h"

#include <cstdlib>
#include <ctime>

CPU_state cpu;

// Overwrites every general register and eip with random values and does not restore them, so run
// it before guest state is set up.
void reg_test() {
  srand(time(0));
  uint32_t sample[8];
  uint32_t eip_sample = rand();
  cpu.eip = eip_sample;

  for (int i = R_EAX; i <= R_EDI; i++) {
    sample[i] = rand();
    reg_l(i) = sample[i];
  }

  quix_assert(reg_b(R_AL) == (sample[R_EAX] & 0xff));
  quix_assert(reg_b(R_AH) == ((sample[R_EAX] >> 8) & 0xff));
  quix_assert(reg_b(R_BL) == (sample[R_EBX] & 0xff));
  quix_assert(reg_b(R_BH) == ((sample[R_EBX] >> 8) & 0xff));
  quix_assert(reg_b(R_CL) == (sample[R_ECX] & 0xff));
  quix_assert(reg_b(R_CH) == ((sample[R_ECX] >> 8) & 0xff));
  quix_assert(reg_b(R_DL) == (sample[R_EDX] & 0xff));
  quix_assert(reg_b(R_DH) == ((sample[R_EDX] >> 8) & 0xff));

  quix_assert(sample[R_EAX] == cpu.eax);
  quix_assert(sample[R_ECX] == cpu.ecx);
  quix_assert(sample[R_EDX] == cpu.edx);
  quix_assert(sample[R_EBX] == cpu.ebx);
  quix_assert(sample[R_ESP] == cpu.esp);
  quix_assert(sample[R_EBP] == cpu.ebp);
  quix_assert(sample[R_ESI] == cpu.esi);
  quix_assert(sample[R_EDI] == cpu.edi);

  // Fails if a register write above spilled into eip.
  quix_assert(eip_sample == cpu.eip);
}

namespace {
struct xcpu_bootstrap_check {
  xcpu_bootstrap_check() { cpu_eflags::get<EFLAGS_DF>() = false; }
};
} // namespace

// Printed by start-up before anything else, once it knows where its lines go
// (-q), as the first line of every run.
void xcpu_bootstrap_report() { std::printf("X-CPU bootstrap %s finished.\n", __FILE__); }

// Defined after cpu, so its constructor runs once cpu is initialised.
xcpu_bootstrap_check xcpu_bootstrap_check_instance;

// Bit 1 is always set: CF and ZF alone give 0x43.
uint32_t eflags_word() {
  return 0x2 | cpu_eflags::get<EFLAGS_CF>() << 0 | rtl_get_PF() << 2 |
         (cpu_eflags::low_byte<EFLAGS_AF>() & EFLAGS_AF_BIT) | cpu_eflags::get<EFLAGS_ZF>() << 6 |
         cpu_eflags::get<EFLAGS_SF>() << 7 | cpu_eflags::get<EFLAGS_DF>() << 10 |
         cpu_eflags::get<EFLAGS_OF>() << 11;
}

// Bits without a flag here are dropped: 0x246 reads back as 0x46.
void set_eflags_word(uint32_t v) {
  cpu_eflags::get<EFLAGS_CF>() = v & 1;
  rtl_set_PF((v >> 2) & 1);
  // AF stays at its own bit position, unshifted.
  cpu_eflags::low_byte<EFLAGS_AF>() = v & EFLAGS_AF_BIT;
  cpu_eflags::get<EFLAGS_ZF>() = (v >> 6) & 1;
  cpu_eflags::get<EFLAGS_SF>() = (v >> 7) & 1;
  cpu_eflags::get<EFLAGS_DF>() = (v >> 10) & 1;
  cpu_eflags::get<EFLAGS_OF>() = (v >> 11) & 1;
}
