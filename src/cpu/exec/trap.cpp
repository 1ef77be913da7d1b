// The trap instruction, the invalid-opcode report and nop.
#include "cpu/exec.h"
#include "cpu/operand.h"
#include "cpu/reg.h"
#include "monitor/monitor.h"

#include <cstdio>

// The report's banner: the words "i386 Manual" in large letters, the book a
// user looks an unimplemented instruction up in.
static const char logo[] =
    " _ ____   ___    __    __  __                         _ \n"
    "(_)___ \\ / _ \\  / /   |  \\/  |                       | |\n"
    " _  __) | (_) |/ /_   | \\  / | __ _ _ __  _   _  __ _| |\n"
    "| ||__ < > _ <| '_ \\  | |\\/| |/ _` | '_ \\| | | |/ _` | |\n"
    "| |___) | (_) | (_) | | |  | | (_| | | | | |_| | (_| | |\n"
    "|_|____/ \\___/ \\___/  |_|  |_|\\__,_|_| |_|\\__,_|\\__,_|_|\n";

namespace EHelperImpl {

void nop(unsigned int *) {}

// The driver reports the trap after the instruction.
void quix_trap(unsigned int *) { quix_state.store(END, std::memory_order_relaxed); }

void inv(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  // Start again at the instruction's first byte (its prefix, if any).
  *eip = cpu.eip;
  uint32_t temp[2];
  temp[0] = bus_fetch(d, *eip, 4);
  *eip += 4;
  temp[1] = bus_fetch(d, *eip, 4);
  *eip += 4;
  publish(d);

  const uint8_t *p = reinterpret_cast<const uint8_t *>(temp);
  std::printf("invalid opcode(eip = 0x%08x): %02x %02x %02x %02x %02x %02x %02x %02x ...\n\n",
              cpu.eip, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
  std::printf("There are two cases which will trigger this unexpected exception:\n"
              "1. The instruction at eip = 0x%08x is not implemented.\n"
              "2. Something is implemented incorrectly.\n",
              cpu.eip);
  std::printf("Find this eip(0x%08x) in the disassembling result to distinguish which case it "
              "is.\n\n",
              cpu.eip);
  std::printf("\33[1;31mIf it is the first case, see\n%s\nfor more details.\n\n"
              "If it is the second case, remember:\n"
              "* The machine is always right!\n"
              "* Every line of untested code is always wrong!\33[0m\n\n",
              logo);

  abort_on_guest_fault(QUIX_FAULT_ILLEGAL, cpu.eip);
}

} // namespace EHelperImpl
