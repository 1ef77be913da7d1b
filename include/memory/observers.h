// What the bus must check on an access besides the access itself: whether
// someone outside the guest observes it. The gdb stub and differential
// testing ask the memory layer to observe; the bus and the loop read the
// answers.
#ifndef QUIX_MEMORY_OBSERVERS_H
#define QUIX_MEMORY_OBSERVERS_H

namespace memory_observers {
// Data accesses go to the watchpoint hook. Set only while the gdb stub runs
// the guest with a watchpoint set.
extern bool data_watch;
// Window accesses go out of line: some window has a callback, or
// differential testing sees every window access (it asks before the first
// instruction).
extern bool window_accesses;
} // namespace memory_observers

// Both change only while no instruction runs, so the loop chooses its steps
// once per run and reads them without a race.
static inline bool memory_watches_data() { return memory_observers::data_watch; }
static inline bool memory_observes_windows() { return memory_observers::window_accesses; }

void memory_observe_watch(bool on);
void memory_observe_windows();

#endif
