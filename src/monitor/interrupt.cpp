// SIGINT: the handler stops a run through the run state (an atomic
// compare-and-swap, so a trap's END is never overwritten) and marks the
// interrupt pending; whoever is looking answers it: the loop after the
// instruction, Readline's hook at the prompt (it drops the line being typed),
// a dump between two pieces, the gdb stub's waits. A second one while the
// first is still pending comes when nothing is looking (a reference that
// never returns): it ends the process.
#include "monitor/interrupt.h"

#include "cpu/reg.h"
#include "monitor/monitor.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <readline/readline.h>

namespace {

InterruptMode interrupt_mode = InterruptMode::CONSOLE;
// Atomics, not sig_atomic_t: the handler may run on the device thread.
std::atomic<bool> interrupt_pending{false};
// The handler writes a byte to wake a wait in poll: the signal itself may
// land on the device thread and interrupt nothing the main thread does.
std::atomic<int> wake_read{-1}, wake_write{-1};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the handler uses atomics");

void on_sigint(int) {
  if (interrupt_pending.exchange(true, std::memory_order_relaxed)) {
    // _exit, not exit: the code the first one could not stop never resumes,
    // and exit's handlers would run beside it and the device thread.
    std::fflush(stdout);
    _exit(130);
  }
  // Pending even when it stops a run: a run that an instruction's exception
  // left is still marked RUNNING at the prompt, whose hook must see it.
  int running = RUNNING;
  quix_state.compare_exchange_strong(running, STOP, std::memory_order_relaxed);
  int saved = errno;
  if (int fd = wake_write.load(std::memory_order_relaxed); fd >= 0) {
    ssize_t n = write(fd, "", 1); // a full pipe wakes the wait already
    (void)n;
  }
  errno = saved;
}

// Called by Readline after a signal cut its read short, and while it waits
// for a key (a signal that came while it was busy with the last one does
// not cut a read short).
int on_readline_signal() {
  if (!interrupt_take()) return 0;
  rl_crlf();
  rl_replace_line("", 0);
  rl_on_new_line();
  rl_redisplay();
  return 0;
}

} // namespace

void interrupt_init(InterruptMode mode) {
  interrupt_mode = mode;
  if (wake_read.load(std::memory_order_relaxed) < 0) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      wake_read.store(fds[0], std::memory_order_relaxed);
      wake_write.store(fds[1], std::memory_order_relaxed);
    }
  }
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

void interrupt_exit() { quix_exit(130); }

void report_interrupt() {
  interrupt_pending.store(false, std::memory_order_relaxed);
  if (interrupt_mode == InterruptMode::BATCH) interrupt_exit();
  std::printf("quix: interrupted at eip = 0x%08x\n", cpu.eip);
  std::fflush(stdout);
}

bool interrupt_take() { return interrupt_pending.exchange(false, std::memory_order_relaxed); }

WaitResult interrupt_wait_readable(int fd, int timeout_ms, int also) {
  int wake = wake_read.load(std::memory_order_relaxed);
  // poll skips a negative descriptor.
  pollfd fds[3] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}, {also, POLLIN, 0}};
  while (true) {
    // Looked at after the wake-up pipe is drained and before poll: a signal
    // in between leaves a byte that ends the poll at once.
    if (interrupt_pending.load(std::memory_order_relaxed)) return WaitResult::INTERRUPTED;
    int r = poll(fds, 3, timeout_ms);
    if (r < 0 && errno != EINTR) return WaitResult::FAILED;
    if (r > 0 && fds[0].revents) return WaitResult::READY;
    if (r > 0 && fds[2].revents) return WaitResult::ALSO_READY;
    if (r == 0) return WaitResult::TIMEOUT;
    if (r > 0 && fds[1].revents) {
      char drain[64];
      while (read(wake, drain, sizeof drain) > 0) {
      }
    }
  }
}
