#ifndef QUIX_MONITOR_EXPR_H
#define QUIX_MONITOR_EXPR_H

#include <cstdint>
#include <string>

// The value of a debugger expression, truncated to 32 bits. Every error
// (lexer, grammar, register name, division) is a std::exception.
uint32_t evaluate_expr(const std::string &expression);
// The full 64-bit value of one expression.
int64_t parse_one(const std::string &expression);
void init_regex();

#endif
