// Text helpers of the debugger console.
#ifndef QUIX_MONITOR_UI_H
#define QUIX_MONITOR_UI_H

#include <cstdint>
#include <string>

// "0x" and 8 lower-case hexadecimal digits.
std::string num2hex(uint32_t value);
// "[32b=0x........, L16b=0x....]"
std::string dumpReg(uint32_t value);
// 32-bit words from `addr` covering `size` bytes, eight to a line, each line
// starting with a newline and the address of its first word.
std::string dumpMem(uint32_t addr, uint64_t size);

char *rl_gets();
// Runs one console line through the command table as the loop does; the
// line is split in place. Negative when the command ends the console.
int ui_execute_line(char *line);

#endif
