// Start-up, the run state and the execution driver.
#ifndef QUIX_MONITOR_H
#define QUIX_MONITOR_H

#include "common.h"

#include <atomic>

#if defined(__SANITIZE_THREAD__)
#define QUIX_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUIX_TSAN 1
#endif
#endif
#ifndef QUIX_TSAN
#define QUIX_TSAN 0
#endif

enum { STOP = 0, RUNNING = 1, END = 2, ABORT = 3 };

// Written by the emulator thread (and the run state by the SIGINT handler,
// with a compare-and-swap from RUNNING to STOP); the device thread and the
// clock's signal handler read them with relaxed loads.
extern std::atomic<int> quix_state;
extern std::atomic<int64_t> g_nr_guest_instr;

// The instruction behind an ABORT that the guest caused (an invalid opcode,
// a divide error; not a difference from the reference): its fault and
// address. The gdb stub takes such an end for a stop at the instruction.
struct GuestAbort {
  QuixFault fault;
  uint32_t pc;
};
extern GuestAbort guest_abort;
static inline void abort_on_guest_fault(QuixFault fault, uint32_t pc) {
  guest_abort = {fault, pc};
  quix_state.store(ABORT, std::memory_order_relaxed);
}

int init_monitor(int argc, char *argv[]);
void ui_mainloop(int is_batch_mode);

void cpu_exec(uint64_t n);
// Only the emulator thread writes the counter, so a relaxed load and store
// suffice (no locked add per instruction). On x86-64 that is one add to
// memory, its store an aligned 64-bit one, atomic to a reader (the steps run
// this after every instruction; ThreadSanitizer builds keep the atomics it
// sees).
static inline void nr_guest_instr_add(uint32_t n) {
#if defined(__x86_64__) && !QUIX_TSAN
  asm("addq %[n], %[count]" : [count] "+m"(g_nr_guest_instr) : [n] "er"((int64_t)n));
#else
  g_nr_guest_instr.store(g_nr_guest_instr.load(std::memory_order_relaxed) + n,
                         std::memory_order_relaxed);
#endif
}
void monitor_statistic();

#endif
