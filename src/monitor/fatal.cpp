// The fatal-stop path: flush, report in the form of a C assertion, exit.
#include "common.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

void (*quix_fatal_hook)() = nullptr;

const char *quix_function_text(const char *pretty) {
  // The compiler writes "unsigned int*" and "short unsigned int"; reports use
  // "unsigned int *" and "unsigned short", and "4UL" for unsigned long
  // template arguments.
  static thread_local std::string text;
  std::string s = pretty;
  auto replace_all = [&s](const std::string &from, const std::string &to) {
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
      s.replace(p, from.size(), to);
  };
  replace_all("short unsigned int", "unsigned short");
  replace_all("long unsigned int", "unsigned long");
  text.clear();
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (c == '*' && i > 0 && s[i - 1] != ' ' && s[i - 1] != '(' && s[i - 1] != '*')
      text += ' ';
    text += c;
  }
  size_t with = text.find("[with unsigned long ");
  if (with != std::string::npos) {
    size_t eq = text.find("= ", with);
    size_t end = eq == std::string::npos ? eq : text.find_first_not_of("0123456789", eq + 2);
    if (end != std::string::npos && end > eq + 2) text.insert(end, "UL");
  }
  return text.c_str();
}

[[noreturn]] static void quix_exit_failure() {
  std::fflush(stderr);
  if (quix_fatal_hook) quix_fatal_hook();
  // _exit: other threads may still be running, so no static destructors.
  _exit(EXIT_FAILURE);
}

[[noreturn]] void quix_assert_fail(const char *cond, const char *file, unsigned line,
                                   const char *function) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s:%u: %s: Assertion `%s' failed.\n", program_invocation_short_name,
               file, line, quix_function_text(function), cond);
  quix_exit_failure();
}

void quix_fatal(const char *cond, const char *file, unsigned line, const char *function,
                const char *format, ...) {
  std::fflush(stdout);
  std::fputs("\33[1;31m", stderr);
  va_list ap;
  va_start(ap, format);
  std::vfprintf(stderr, format, ap);
  va_end(ap);
  std::fputs("\33[0m\n", stderr);
  quix_assert_fail(cond, file, line, function);
}
