// Ctrl-C (SIGINT): stops a running guest at the next instruction boundary.
// Wherever QUIX waits or works outside the loop, the wait or the work looks
// for it; a second Ctrl-C that comes while the first is still unanswered
// ends the process with status 130 (after flushing standard output).
#ifndef QUIX_MONITOR_INTERRUPT_H
#define QUIX_MONITOR_INTERRUPT_H

enum class InterruptMode {
  CONSOLE, // the run returns to the prompt; at the prompt the line is dropped
  BATCH,   // the process ends with status 130
  GDB,     // the run stops as on gdb's interrupt byte
};

void interrupt_init(InterruptMode mode);

// The execution loop found its run stopped by an interrupt: report it, or in
// batch mode end the process.
void report_interrupt();

// An interrupt came since the last call, and is answered by the caller.
bool interrupt_take();

// Flushes standard output and ends the process with status 130.
[[noreturn]] void interrupt_exit();

enum class WaitResult { READY, ALSO_READY, TIMEOUT, INTERRUPTED, FAILED };
// Waits up to timeout_ms (-1: for ever) for fd to become readable, and stops
// waiting at a Ctrl-C, on whichever thread the signal lands. INTERRUPTED
// leaves the interrupt for interrupt_take; FAILED leaves errno. `also`, when
// given, is watched too: ALSO_READY when it is readable and fd is not.
WaitResult interrupt_wait_readable(int fd, int timeout_ms, int also = -1);

#endif
