// Types, log lines and fatal stops shared by every part of the emulator.
#ifndef QUIX_COMMON_H
#define QUIX_COMMON_H

#include <cstdint>
#include <cstdio>

#define likely(x) __builtin_expect(!!(x), 1)
#define unlikely(x) __builtin_expect(!!(x), 0)

// Informational line: bold blue, [file,line,function], flushed.
#define Log(format, ...)                                                       \
  do {                                                                         \
    std::printf("\33[1;34m[%s,%d,%s] " format "\33[0m\n", __FILE__, __LINE__,  \
                __func__, ##__VA_ARGS__);                                      \
    std::fflush(stdout);                                                       \
  } while (0)

// Fatal stops. Every output stream is flushed first so no guest or console
// output is lost (under -q the guest has a stream of its own); the report then goes to standard error and the process ends with
// a failure status, from whichever thread the stop happens on.
[[noreturn]] void quix_assert_fail(const char *cond, const char *file, unsigned line,
                                   const char *function);
[[noreturn, gnu::format(printf, 5, 6)]] void
quix_fatal(const char *cond, const char *file, unsigned line, const char *function,
           const char *format, ...);

// Every other end of the process (the console's end, a batch run's, Ctrl-C
// in batch mode, gdb gone, a window close): standard output flushed, the
// device thread stopped outside SDL, then the exit with `status`.
[[noreturn]] void quix_exit(int status);

// What a guest instruction did that stops the machine: the fatal stops it
// causes (memory, illegal, device) and the divide error's end of the run.
// Without gdb they end as they always do; the gdb stub turns them into a
// stop of the guest at the instruction.
enum QuixFault {
  QUIX_FAULT_NONE,
  QUIX_FAULT_MEMORY,
  QUIX_FAULT_ILLEGAL,
  QUIX_FAULT_DEVICE,
  QUIX_FAULT_DIVIDE
};

// The same stops as quix_assert_fail and quix_fatal, tagged with the fault.
[[noreturn]] void quix_guest_assert_fail(QuixFault fault, const char *cond, const char *file,
                                         unsigned line, const char *function);
[[noreturn, gnu::format(printf, 6, 7)]] void
quix_guest_fatal(QuixFault fault, const char *cond, const char *file, unsigned line,
                 const char *function, const char *format, ...);

// Called after the report of a guest-caused stop, before the process would
// end; set by the gdb stub while it runs the guest, and it does not return.
extern void (*quix_guest_fault_hook)();

// Called by a fatal stop after its report and before the process ends. Only
// tests and fuzz targets set it (to turn the stop into a recoverable return);
// the programs leave it null.
extern void (*quix_fatal_hook)();

// What the stop that runs the hook reported; `format` is null for a plain
// assertion. Lets a hook tell a stop on unsupported guest input from an
// internal error.
struct QuixFatalReport {
  const char *cond;
  const char *file;
  unsigned line;
  const char *function;
  const char *format;
  QuixFault fault; // QUIX_FAULT_NONE unless the guest caused it
};
extern QuixFatalReport quix_last_fatal;

// The function text of a report, in the form "void f(unsigned int *)".
const char *quix_function_text(const char *pretty_function);

// Assertion with a message.
#define Assert(cond, ...)                                                      \
  do {                                                                         \
    if (unlikely(!(cond)))                                                     \
      quix_fatal(#cond, __FILE__, __LINE__, __PRETTY_FUNCTION__, __VA_ARGS__); \
  } while (0)

#define panic(...) quix_fatal("0", __FILE__, __LINE__, __PRETTY_FUNCTION__, __VA_ARGS__)

// Plain assertion: the report of the failed check without a message line.
#define quix_assert(cond)                                                      \
  do {                                                                         \
    if (unlikely(!(cond)))                                                     \
      quix_assert_fail(#cond, __FILE__, __LINE__, __PRETTY_FUNCTION__);        \
  } while (0)

// Plain assertion whose report shows `text` in place of the code's own
// condition (the code may test a local copy of the named variable).
#define quix_assert_as(text, cond)                                             \
  do {                                                                         \
    if (unlikely(!(cond)))                                                     \
      quix_assert_fail(text, __FILE__, __LINE__, __PRETTY_FUNCTION__);         \
  } while (0)

// A plain assertion on what a guest instruction asks for.
#define quix_guest_assert(fault, cond)                                         \
  do {                                                                         \
    if (unlikely(!(cond)))                                                     \
      quix_guest_assert_fail(fault, #cond, __FILE__, __LINE__, __PRETTY_FUNCTION__); \
  } while (0)

// A panic on a guest instruction the machine does not run.
#define guest_panic(fault, ...)                                                \
  quix_guest_fatal(fault, "0", __FILE__, __LINE__, __PRETTY_FUNCTION__, __VA_ARGS__)

// The stub instructions.
#define TODO() guest_panic(QUIX_FAULT_ILLEGAL, "please implement me")

#endif
