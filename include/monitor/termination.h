// SIGTERM and SIGHUP: the output still pending is written before QUIX ends.
#ifndef QUIX_MONITOR_TERMINATION_H
#define QUIX_MONITOR_TERMINATION_H

// Once, at start-up, before any other thread exists: the signals are
// blocked in every thread from here on.
void init_termination();

// Called by the device thread on each of its passes (every millisecond):
// takes a pending SIGTERM or SIGHUP, writes what the streams hold and ends
// the process by that signal.
void end_on_pending_signal();

#endif
