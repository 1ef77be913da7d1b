/* No work: the baseline whose time is each emulator's start-up and exit. */
#include "workload.h"

const char workload_name[] = "empty";

uint32_t workload_run(void) { return CHECKSUM_SEED; }
