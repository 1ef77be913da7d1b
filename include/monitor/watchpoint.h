// Watchpoints: expressions recorded with the value they had when set. The
// execution loop never looks at them.
#ifndef QUIX_MONITOR_WATCHPOINT_H
#define QUIX_MONITOR_WATCHPOINT_H

#include <cstdint>
#include <list>
#include <ostream>
#include <string>

struct WP {
  std::string expr;
  uint32_t value = 0;
  int id;

  // Evaluates the expression once; a failing expression throws and no
  // watchpoint is made.
  WP(std::string expr, int id);
  // Re-evaluates; true when the value changed.
  bool evalulate();
};

std::ostream &operator<<(std::ostream &os, const WP &wp);

// Newest first.
extern std::list<WP> watchpoints;
// The last number handed out; numbers are never reused within a run.
extern int max_watchpoint_id;

void init_wp_pool();

#endif
