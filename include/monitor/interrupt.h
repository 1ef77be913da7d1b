// Ctrl-C (SIGINT): stops a running guest at the next instruction boundary.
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

// An interrupt came since the last call (for the gdb loop, which also stops
// on one that comes between two stretches of its run).
bool interrupt_take();

#endif
