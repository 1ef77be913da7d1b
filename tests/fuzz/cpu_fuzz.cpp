// Any bytes as a guest image at 0x100000, run for a bounded number of
// instructions. Every run must end in one of the ways the machine has: the
// count used up, the trap, an invalid opcode (or divide error) with ABORT,
// the 16-bit call/return exception, or a fatal stop on unsupported input.
// Built twice: over the headless emulator and over the display build with
// the frame-buffer window mapped.
#include "fuzz_support.h"

#include "cpu/decode.h"
#include "cpu/reg.h"
#include "device/device.h"
#include "device/port-io.h"
#include "memory/memory.h"
#include "monitor/monitor.h"

#include <cstring>
#include <stdexcept>
#include <string>

// Enough for loops to go round many times, small enough for a fast run.
constexpr uint64_t INSTRUCTION_BOUND = 3000;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_install_fatal_hook();
  fuzz_init_port_devices();
#if QUIX_DISPLAY
  // What the display's first refresh registers, without a window.
  add_pio_map(SCREEN_PORT, 4, nullptr);
  add_mmio_map(VMEM_ADDR, VMEM_SIZE, nullptr);
#endif
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > PMEM_SIZE - IMAGE_BASE) return -1;
  fuzz_reset_machine();
  std::memcpy(pmem + IMAGE_BASE, data, size);
  // A stack inside guest memory, so pushes and calls run instead of stopping
  // at once on a wild address.
  cpu.esp = 0x7f00000;

  int64_t count_before = g_nr_guest_instr.load(std::memory_order_relaxed);
  try {
    cpu_exec(INSTRUCTION_BOUND);
  } catch (const FatalStop &) {
    if (!fatal_is_guest_stop()) fuzz_finding("fatal stop on an internal check");
    return 0;
  } catch (const std::exception &e) {
    if (std::string(e.what()) != "call operand size 16 not implemented.")
      fuzz_finding("unexpected exception from cpu_exec: %s", e.what());
    // The instruction is not counted and the run stays where it was, at the
    // instruction's prefix.
    if (quix_state.load() != RUNNING) fuzz_finding("exception left state %d", quix_state.load());
    if (vaddr_read(cpu.eip, 1) != 0x66) fuzz_finding("exception left eip at 0x%08x", cpu.eip);
    if (decoding.operand_size_16) fuzz_finding("operand-size flag left set by an exception");
    // The steps take the jump flag to be clear when they start.
    if (decoding.jump_taken) fuzz_finding("jump flag left set by an exception");
    return 0;
  }
  int state = quix_state.load();
  if (state != STOP && state != END && state != ABORT)
    fuzz_finding("cpu_exec returned in state %d", state);
  if (decoding.operand_size_16) fuzz_finding("operand-size flag left set");
  if (decoding.jump_taken) fuzz_finding("jump flag left set");
  int64_t executed = g_nr_guest_instr.load(std::memory_order_relaxed) - count_before;
  if (executed <= 0 || (uint64_t)executed > INSTRUCTION_BOUND)
    fuzz_finding("%ld instructions counted for a bound of %lu", (long)executed,
                 (unsigned long)INSTRUCTION_BOUND);
  if (state == STOP && (uint64_t)executed != INSTRUCTION_BOUND)
    fuzz_finding("stopped after %ld instructions without reaching the bound", (long)executed);
  return 0;
}
