// Start-up, the run state and the execution driver.
#ifndef QUIX_MONITOR_H
#define QUIX_MONITOR_H

#include "common.h"

#include <atomic>

enum { STOP = 0, RUNNING = 1, END = 2, ABORT = 3 };

// Written by the emulator thread (and the run state by the SIGINT handler,
// with a compare-and-swap from RUNNING to STOP); the device thread and the
// clock's signal handler read them with relaxed loads.
extern std::atomic<int> quix_state;
extern std::atomic<int64_t> g_nr_guest_instr;

int init_monitor(int argc, char *argv[]);
void ui_mainloop(int is_batch_mode);

void cpu_exec(uint64_t n);
// Only the emulator thread writes the counter, so a relaxed load and store
// suffice (no locked add per instruction).
static inline void nr_guest_instr_add(uint32_t n) {
  g_nr_guest_instr.store(g_nr_guest_instr.load(std::memory_order_relaxed) + n,
                         std::memory_order_relaxed);
}
void monitor_statistic();

#endif
