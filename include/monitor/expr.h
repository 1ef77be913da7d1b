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

// A read of guest memory for the console: through the bus, as the guest
// would read it, but an address outside guest memory and outside every
// window throws std::out_of_range instead of stopping the emulator, so a
// typo costs the command only. Checked before the bus is touched.
uint32_t console_read(uint32_t addr, int len);

#endif
