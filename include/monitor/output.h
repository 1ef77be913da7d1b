// Where QUIX's own lines and the guest's serial output go. Without -q both
// share standard output; under -q standard output carries the guest's bytes
// alone and everything QUIX prints goes to standard error.
#ifndef QUIX_MONITOR_OUTPUT_H
#define QUIX_MONITOR_OUTPUT_H

#include <cstdio>

// Once, at start-up, before anything is printed.
void output_init(bool quiet);

// The stream of the guest's serial output.
FILE *guest_output();

#endif
