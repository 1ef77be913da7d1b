#include "monitor/watchpoint.h"

#include "monitor/expr.h"
#include "monitor/ui.h"

std::list<WP> watchpoints;
int max_watchpoint_id = 0;

WP::WP(std::string expr, int id) : expr(std::move(expr)), id(id) { evalulate(); }

bool WP::evalulate() {
  uint32_t old_value = value;
  value = evaluate_expr(expr);
  return value != old_value;
}

std::ostream &operator<<(std::ostream &os, const WP &wp) {
  return os << "watchpoint " << wp.id << "{expr=" << wp.expr << ", value=" << num2hex(wp.value)
            << "}";
}

// The list is constructed before main runs; there is nothing left to set up.
void init_wp_pool() {}
