#ifndef QUIX_MONITOR_EXPR_H
#define QUIX_MONITOR_EXPR_H

#include <cstdint>
#include <string>

uint32_t evaluate_expr(const std::string &expression);
void init_regex();

#endif
