// The debugger console: the command loop, the command table and the
// inspection and watchpoint commands.
#include "monitor/ui.h"

#include "brio/brio.h"
#include "cpu/reg.h"
#include "device/device.h"
#include "memory/memory.h"
#include "monitor/expr.h"
#include "monitor/interrupt.h"
#include "monitor/monitor.h"
#include "monitor/watchpoint.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include <readline/history.h>
#include <readline/readline.h>

// The line handed out last; handlers get pointers into it, so it lives
// until the next line is read.
static char *line_read = nullptr;

// A tab is part of a word, so it inserts itself instead of completing file
// names: a line means the same whatever the current directory holds. The
// inputrc is read first, so these bindings win over it.
static void init_readline() {
  static bool done = false;
  if (done) return;
  done = true;
  rl_initialize();
  rl_bind_key_in_map('\t', rl_insert, emacs_standard_keymap);
  rl_bind_key_in_map('\t', rl_insert, vi_insertion_keymap);
}

char *rl_gets() {
  init_readline();
  if (line_read) {
    std::free(line_read);
    line_read = nullptr;
  }
  line_read = readline("(quix) ");
  if (line_read && *line_read) add_history(line_read);
  return line_read;
}

// Commands from a pipe or a file need less of readline, and the system calls
// it makes for a terminal were most of a command's time. There is no terminal
// to restore after a signal, so it need not install and remove its signal
// handlers around each line; no one recalls old lines, while it scans the
// whole history after each line; and a character need not be waited for in a
// select before it is read. It still reads one byte at a time, so that what
// follows `q` stays unread.
static int read_script_char(FILE *in) {
  unsigned char c;
  for (;;) {
    ssize_t n = read(fileno(in), &c, 1);
    if (n == 1) return c;
    if (n == 0 || errno != EINTR) return EOF;
  }
}

static void read_commands_from_a_script() {
  rl_catch_signals = rl_catch_sigwinch = 0;
  stifle_history(100);
  rl_getc_function = read_script_char;
}

std::string num2hex(uint32_t value) {
  static std::stringstream ss;
  ss.str("");
  ss.clear();
  ss << "0x";
  ss.fill('0');
  ss.width(8);
  ss << std::hex << value << std::dec;
  return ss.str();
}

std::string dumpReg(uint32_t value) {
  char text[40];
  std::snprintf(text, sizeof(text), "[32b=0x%08x, L16b=0x%04x]", value, value & 0xffff);
  return text;
}

// One line of the dump, from the word at `offset` on: its head and up to
// eight words. Returns the end of the text written into `out`.
static char *dump_line(char *out, uint32_t addr, uint64_t offset, uint64_t size) {
  static const char digits[] = "0123456789abcdef";
  auto put_hex8 = [&out](uint32_t v) {
    for (int shift = 28; shift >= 0; shift -= 4) *out++ = digits[(v >> shift) & 0xf];
  };
  *out++ = '\n';
  *out++ = '0';
  *out++ = 'x';
  put_hex8(addr + (uint32_t)offset);
  *out++ = ':';
  *out++ = ' ';
  for (uint64_t end = offset + 32; offset < size && offset < end; offset += 4) {
    put_hex8(vaddr_read(addr + (uint32_t)offset, 4));
    *out++ = ' ';
  }
  return out;
}

constexpr size_t DUMP_LINE_MAX = 1 + 2 + 8 + 2 + 8 * 9;

std::string dumpMem(uint32_t addr, uint64_t size) {
  std::string text;
  char line[DUMP_LINE_MAX];
  for (uint64_t offset = 0; offset < size; offset += 32)
    text.append(line, dump_line(line, addr, offset, size));
  return text;
}

// Writes the dump as it reads it, a piece at a time, so that its memory does
// not grow with its size; Ctrl-C stops it between two pieces. A piece is
// written once all its words are read.
static void print_dump(uint32_t addr, uint64_t size) {
  constexpr size_t PIECE = 1 << 16;
  static char piece[PIECE];
  uint64_t offset = 0;
  while (offset < size) {
    char *end = piece;
    for (; offset < size && end + DUMP_LINE_MAX <= piece + PIECE; offset += 32)
      end = dump_line(end, addr, offset, size);
    std::fwrite(piece, 1, (size_t)(end - piece), stdout);
    if (offset < size && interrupt_take()) {
      std::printf("\nquix: dump interrupted at 0x%08x\n", addr + (uint32_t)offset);
      std::fflush(stdout);
      return;
    }
  }
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

static int cmd_help(char *args);

static int cmd_c(char *) {
  cpu_exec(-1);
  return 0;
}

static int cmd_n(char *) {
  cpu_exec(1);
  return 0;
}

static int cmd_q(char *) { return -1; }

static int cmd_info(char *args) {
  if (args == nullptr) throw std::runtime_error("Usage: info <what>");
  brio::string what(args);
  what.strip();
  if (what == "r") {
    std::cout << "Registers:" << brio::endl;
    brio::printfln("%eax={}, %ebx={}, %ecx={}, %edx={}", dumpReg(cpu.eax), dumpReg(cpu.ebx),
                   dumpReg(cpu.ecx), dumpReg(cpu.edx));
    brio::printfln("%esp={}, %ebp={}, %esi={}, %edi={}", dumpReg(cpu.esp), dumpReg(cpu.ebp),
                   dumpReg(cpu.esi), dumpReg(cpu.edi));
    brio::printfln("%eip={}, CF/OF/SF/ZF/DF={}/{}/{}/{}/{}", dumpReg(cpu.eip),
                   cpu_eflags::get<EFLAGS_CF>(), cpu_eflags::get<EFLAGS_OF>(),
                   cpu_eflags::get<EFLAGS_SF>(), cpu_eflags::get<EFLAGS_ZF>(),
                   cpu_eflags::get<EFLAGS_DF>());
  } else if (what == "w") {
    std::cout << "Watchpoints:" << brio::endl;
    // The container printer writes the brackets itself.
    std::cout << watchpoints << brio::endl;
  }
  return 0;
}

static int cmd_x(char *args) {
  const char *usage = "Usage: x <size> <startAddr/expr>";
  if (args == nullptr) throw std::runtime_error(usage);
  brio::string arg(args);
  arg.strip();
  auto fields = arg.split(' ');
  if (fields.size() != 2) throw std::runtime_error(usage);
  uint32_t addr = evaluate_expr(fields[1]);
  uint64_t size = std::stoul(fields[0]);
  // A negative size would wrap to a count that never finishes.
  if (size > PMEM_SIZE)
    throw std::out_of_range("x: size " + std::to_string(size) + " is too large; the limit is " +
                            std::to_string(PMEM_SIZE) + " bytes");
  print_dump(addr, size);
  return 0;
}

static int cmd_p(char *args) {
  if (args == nullptr) throw std::invalid_argument("p <expr>");
  uint32_t value = evaluate_expr(args);
  std::cout << "$ = " << value << " = 0x" << std::hex << value << std::dec << brio::endl;
  return 0;
}

static int cmd_w(char *args) {
  if (args == nullptr) throw std::invalid_argument("w <expr>");
  std::string expr(args);
  max_watchpoint_id++;
  watchpoints.emplace_front(std::move(expr), max_watchpoint_id);
  brio::println("Add watchpoint:", watchpoints.front());
  return 0;
}

static int cmd_d(char *args) {
  if (args == nullptr) throw std::invalid_argument("d <wp id>");
  int id = std::stoi(args);
  watchpoints.remove_if([id](const WP &wp) { return wp.id == id; });
  return 0;
}

static const struct {
  const char *name;
  const char *description;
  int (*handler)(char *);
} cmd_table[] = {
    {"help", "Display informations about all supported commands", cmd_help},
    {"c", "Continue the execution of the program", cmd_c},
    {"n", "= GDB `n`", cmd_n},
    {"info", "= GDB `info`, supporting `info r` / `info w`", cmd_info},
    {"x", "x <bytes> <startAddr or expr>, dump memory content.", cmd_x},
    {"w", "w <expr>, add watchpoint for $expr", cmd_w},
    {"p", "p <expr>, show value of $expr", cmd_p},
    {"d", "d <watchpoint id>, delete watchpoint by id", cmd_d},
    {"q", "Exit QUIX", cmd_q},
};

constexpr int NR_CMD = sizeof(cmd_table) / sizeof(cmd_table[0]);
static_assert(NR_CMD == 9, "the console has nine commands");

static int cmd_help(char *) {
  // The word after "help" comes from the line the loop split.
  char *arg = std::strtok(nullptr, " ");
  if (arg == nullptr) {
    for (const auto &cmd : cmd_table) std::printf("%s - %s\n", cmd.name, cmd.description);
    return 0;
  }
  for (const auto &cmd : cmd_table) {
    if (std::strcmp(arg, cmd.name) == 0) {
      std::printf("%s - %s\n", cmd.name, cmd.description);
      return 0;
    }
  }
  std::printf("Unknown command '%s'\n", arg);
  return 0;
}

int ui_execute_line(char *str) {
  char *str_end = str + std::strlen(str);

  char *cmd = std::strtok(str, " ");
  if (cmd == nullptr) return 0;

  // The argument starts right after the one space that ended the word;
  // a word alone, or followed by that space only, has none.
  char *word_end = cmd + std::strlen(cmd);
  char *args = str_end - word_end > 1 ? word_end + 1 : nullptr;

  sdl_clear_event_queue();

  for (int i = 0; i < NR_CMD; i++) {
    if (std::strcmp(cmd, cmd_table[i].name) != 0) continue;
    try {
      return cmd_table[i].handler(args);
    } catch (const std::exception &e) {
      brio::println("Exception caught:", e.what());
    }
    return 0;
  }
  std::printf("Unknown command '%s'\n", cmd);
  return 0;
}

void ui_mainloop(int is_batch_mode) {
  interrupt_init(is_batch_mode ? InterruptMode::BATCH : InterruptMode::CONSOLE);
  if (is_batch_mode) {
    // No console goes on after it, but the exception is reported the same way.
    try {
      cpu_exec(-1);
    } catch (const std::exception &e) {
      brio::println("Exception caught:", e.what());
    }
    return;
  }

  if (!isatty(STDIN_FILENO)) read_commands_from_a_script();

  for (char *str; (str = rl_gets()) != nullptr;) {
    // One that came at the prompt was for the prompt (from a pipe nothing
    // answers it there): it must not make the next one end the process.
    interrupt_take();
    if (ui_execute_line(str) < 0) return;
  }
}
