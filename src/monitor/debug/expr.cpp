// Placeholder until the expression evaluator lands.
#include "monitor/expr.h"

#include <stdexcept>

void init_regex() {}
uint32_t evaluate_expr(const std::string &) { throw std::runtime_error("no evaluator yet"); }
