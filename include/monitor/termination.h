// SIGTERM and SIGHUP: the output still pending is written before QUIX ends.
#ifndef QUIX_MONITOR_TERMINATION_H
#define QUIX_MONITOR_TERMINATION_H

// Once, at start-up, before any other thread exists.
void init_termination();

#endif
