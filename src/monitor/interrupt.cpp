// SIGINT: the handler only stops a run through the run state (an atomic
// compare-and-swap, so a trap's END is never overwritten); the loop reports
// it after the instruction. At the console's prompt Readline has the
// terminal: its signal hook drops the line being typed.
#include "monitor/interrupt.h"

#include "cpu/reg.h"
#include "monitor/monitor.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <readline/readline.h>

namespace {

InterruptMode interrupt_mode = InterruptMode::CONSOLE;
// Atomics, not sig_atomic_t: the handler may run on the device thread.
std::atomic<bool> interrupt_pending{false};
std::atomic<bool> prompt_interrupt{false};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the handler uses atomics");

void on_sigint(int) {
  int running = RUNNING;
  if (quix_state.compare_exchange_strong(running, STOP, std::memory_order_relaxed)) return;
  interrupt_pending.store(true, std::memory_order_relaxed);
  prompt_interrupt.store(true, std::memory_order_relaxed);
}

// Called by Readline after a signal cut its read short, and while it waits
// for a key (a signal that came while it was busy with the last one does
// not cut a read short).
int on_readline_signal() {
  if (!prompt_interrupt.exchange(false, std::memory_order_relaxed)) return 0;
  interrupt_pending.store(false, std::memory_order_relaxed);
  rl_crlf();
  rl_replace_line("", 0);
  rl_on_new_line();
  rl_redisplay();
  return 0;
}

} // namespace

void interrupt_init(InterruptMode mode) {
  interrupt_mode = mode;
  struct sigaction sa = {};
  sa.sa_handler = on_sigint;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  // Only a terminal has a prompt to interrupt: input from a pipe is read
  // exactly as before (the event hook changes how Readline waits).
  if (mode == InterruptMode::CONSOLE && isatty(STDIN_FILENO)) {
    rl_signal_event_hook = on_readline_signal;
    rl_event_hook = on_readline_signal;
  }
}

void report_interrupt() {
  interrupt_pending.store(false, std::memory_order_relaxed);
  if (interrupt_mode == InterruptMode::BATCH) {
    quix_exit(130);
  }
  std::printf("quix: interrupted at eip = 0x%08x\n", cpu.eip);
  std::fflush(stdout);
}

bool interrupt_take() { return interrupt_pending.exchange(false, std::memory_order_relaxed); }
