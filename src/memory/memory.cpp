#include "memory/memory.h"

// Static and zero: the kernel maps it lazily, so pages the guest never touches
// cost no resident memory.
uint8_t pmem[PMEM_SIZE];

namespace memory_observers {
bool data_watch = false;
bool window_accesses = false;
} // namespace memory_observers

void memory_observe_watch(bool on) { memory_observers::data_watch = on; }
// Never undone: a window's callback stays for the run, and so does the
// comparison.
void memory_observe_windows() { memory_observers::window_accesses = true; }

void pmem_out_of_bound(uint32_t addr) {
  // The report names the bound the way the check reads.
  quix_guest_fatal(QUIX_FAULT_MEMORY, "addr < (128 * 1024 * 1024)", __FILE__, __LINE__,
                   __PRETTY_FUNCTION__, "physical address(0x%08x) is out of bound", addr);
}
