// Port I/O and the system instructions, which this machine does not have.
#include "cpu/exec.h"
#include "cpu/operand.h"
#include "device/port-io.h"

namespace EHelperImpl {

void in(unsigned int *) {
  uint16_t port = id_src.value;
  uint32_t v;
  switch (id_dest.width) {
  case 1: v = pio_read_common<1>(port); break;
  case 2: v = pio_read_common<2>(port); break;
  case 4: v = pio_read_common<4>(port); break;
  default: quix_assert(0);
  }
  operand_store(&id_dest, v);
}

void out(unsigned int *) {
  uint16_t port = id_dest.value;
  switch (id_src.width) {
  case 1: pio_write_common<1>(port, id_src.value); break;
  case 2: pio_write_common<2>(port, id_src.value); break;
  case 4: pio_write_common<4>(port, id_src.value); break;
  default: quix_assert(0);
  }
}

void lidt(unsigned int *) { TODO(); }
void mov_r2cr(unsigned int *) { TODO(); }
void mov_cr2r(unsigned int *) { TODO(); }
void int_(unsigned int *) { TODO(); }
void iret(unsigned int *) { TODO(); }

} // namespace EHelperImpl
