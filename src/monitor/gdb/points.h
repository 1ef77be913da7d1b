// Breakpoints and watchpoints kept by the stub (never written into guest
// memory).
#ifndef QUIX_MONITOR_GDB_POINTS_H
#define QUIX_MONITOR_GDB_POINTS_H

#include <cstdint>

// Z/z types 0 and 1: both are a bit of the breakpoint map. False when the
// address is outside guest memory or too many are set.
bool breakpoint_insert(uint32_t addr);
bool breakpoint_remove(uint32_t addr);

// Z/z types 2 (write), 3 (read), 4 (access) over len bytes from addr.
bool watchpoint_insert(char type, uint32_t addr, uint32_t len);
bool watchpoint_remove(char type, uint32_t addr, uint32_t len);
bool watchpoints_set();

void points_clear();

#endif
