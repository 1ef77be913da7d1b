// Placeholder until the execution driver lands.
#include "monitor/monitor.h"

std::atomic<int> quix_state{STOP};
std::atomic<int64_t> g_nr_guest_instr{0};

void nr_guest_instr_add(uint32_t n) {
  g_nr_guest_instr.store(g_nr_guest_instr.load(std::memory_order_relaxed) + n,
                         std::memory_order_relaxed);
}

void monitor_statistic() {
  Log("total guest instructions = %ld", (long)g_nr_guest_instr.load(std::memory_order_relaxed));
}

void cpu_exec(uint64_t) {}
