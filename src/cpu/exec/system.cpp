// Port I/O and the system instructions, which this machine does not have.
#include "cpu/exec.h"
#include "cpu/operand.h"
#include "device/port-io.h"

namespace EHelperImpl {

// A port's device may stop the run (a port past the top of the space).
void in(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  publish(d);
  uint16_t port = d.id_src.value;
  uint32_t v;
  switch (d.id_dest.width) {
  case 1: v = pio_read_common<1>(port); break;
  case 2: v = pio_read_common<2>(port); break;
  case 4: v = pio_read_common<4>(port); break;
  default: quix_assert(0);
  }
  operand_store(d, &d.id_dest, v);
}

void out(unsigned int *eip) {
  DecodeInfo &d = record(eip);
  publish(d);
  uint16_t port = d.id_dest.value;
  switch (d.id_src.width) {
  case 1: pio_write_common<1>(port, d.id_src.value); break;
  case 2: pio_write_common<2>(port, d.id_src.value); break;
  case 4: pio_write_common<4>(port, d.id_src.value); break;
  default: quix_assert(0);
  }
}

void lidt(unsigned int *eip) { TODO_AT(eip); }
void mov_r2cr(unsigned int *eip) { TODO_AT(eip); }
void mov_cr2r(unsigned int *eip) { TODO_AT(eip); }
void int_(unsigned int *eip) { TODO_AT(eip); }
void iret(unsigned int *eip) { TODO_AT(eip); }

} // namespace EHelperImpl
