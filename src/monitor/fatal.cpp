// The ends of the process: the fatal-stop path (flush, report in the form of
// a C assertion, exit at once) and the exit of every other end.
#include "common.h"

#include "device/device.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <unistd.h>

void (*quix_fatal_hook)() = nullptr;
void (*quix_guest_fault_hook)() = nullptr;
QuixFatalReport quix_last_fatal;

static bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Replaces whole-word occurrences only: "short int" but not "myshort int".
static void replace_words(std::string &s, const std::string &from, const std::string &to) {
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p)) {
    bool starts = p == 0 || !is_name_char(s[p - 1]);
    bool ends = p + from.size() == s.size() || !is_name_char(s[p + from.size()]);
    if (starts && ends) {
      s.replace(p, from.size(), to);
      p += to.size();
    } else {
      p += 1;
    }
  }
}

// "[with unsigned long Bytes = 4]" -> "[with unsigned long Bytes = 4UL]".
static void add_literal_suffixes(std::string &s) {
  static const std::pair<const char *, const char *> suffixes[] = {
      {"unsigned long long ", "ULL"}, {"unsigned long ", "UL"}, {"unsigned int ", "U"},
      {"long long ", "LL"},           {"long ", "L"},
  };
  size_t with = s.find("[with ");
  if (with == std::string::npos) return;
  size_t entry = with + 6;
  while (entry < s.size()) {
    size_t stop = s.find_first_of(";]", entry);
    if (stop == std::string::npos) return;
    size_t eq = s.find(" = ", entry);
    if (eq != std::string::npos && eq < stop) {
      size_t value = eq + 3;
      if (value < stop && s[value] == '-') value++;
      bool digits = value < stop && s.find_first_not_of("0123456789", value) >= stop;
      for (const auto &[type, suffix] : suffixes) {
        if (digits && s.compare(entry, std::strlen(type), type) == 0) {
          s.insert(stop, suffix);
          stop += std::strlen(suffix);
          break;
        }
      }
    }
    if (s[stop] == ']') return;
    entry = stop + 2; // past "; "
  }
}

const char *quix_function_text(const char *pretty) {
  // The compiler writes "void* f(short unsigned int*)"; reports read
  // "void *f(unsigned short *)", with "4UL" for unsigned long template values.
  static const std::pair<const char *, const char *> type_names[] = {
      {"long long unsigned int", "unsigned long long"},
      {"long unsigned int", "unsigned long"},
      {"short unsigned int", "unsigned short"},
      {"long long int", "long long"},
      {"long int", "long"},
      {"short int", "short"},
  };
  static thread_local std::string text;
  std::string s = pretty;
  for (const auto &[from, to] : type_names) replace_words(s, from, to);

  text.clear();
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '*' && s[i] != '&') {
      text += s[i];
      continue;
    }
    size_t run_end = s.find_first_not_of("*&", i);
    if (run_end == std::string::npos) run_end = s.size();
    bool is_operator = text.size() >= 8 && text.compare(text.size() - 8, 8, "operator") == 0;
    if (!is_operator && !text.empty() && text.back() != ' ' && text.back() != '(')
      text += ' ';
    text.append(s, i, run_end - i);
    // The declarator binds to the name that follows: "void *f", "char *const".
    if (!is_operator && run_end + 1 < s.size() && s[run_end] == ' ' && is_name_char(s[run_end + 1]))
      run_end++;
    i = run_end - 1;
  }
  add_literal_suffixes(text);
  return text.c_str();
}

void quix_exit(int status) {
  // Every stream: under -q the guest's serial output has one of its own.
  std::fflush(nullptr);
  // With the device thread parked, the libraries' exit handlers and the
  // static destructors run as after main. A thread still inside SDL would
  // have them pull the window system from under it: then end without them,
  // as nothing of the emulator's needs them.
  if (park_device_thread()) std::exit(status);
  _exit(status);
}

[[noreturn]] static void quix_exit_failure() {
  std::fflush(stderr);
  if (quix_fatal_hook) quix_fatal_hook();
  // _exit: other threads may still be running, so no static destructors.
  _exit(EXIT_FAILURE);
}

[[noreturn]] static void report_assertion(const char *cond, const char *file, unsigned line,
                                          const char *function, const char *format,
                                          QuixFault fault = QUIX_FAULT_NONE) {
  std::fflush(nullptr);
  std::fprintf(stderr, "%s: %s:%u: %s: Assertion `%s' failed.\n", program_invocation_short_name,
               file, line, quix_function_text(function), cond);
  quix_last_fatal = {cond, file, line, function, format, fault};
  // Tested first: another thread's stop never reads the stub's hook.
  if (fault != QUIX_FAULT_NONE && quix_guest_fault_hook) quix_guest_fault_hook();
  quix_exit_failure();
}

[[noreturn]] void quix_assert_fail(const char *cond, const char *file, unsigned line,
                                   const char *function) {
  report_assertion(cond, file, line, function, nullptr);
}

[[noreturn]] void quix_guest_assert_fail(QuixFault fault, const char *cond, const char *file,
                                         unsigned line, const char *function) {
  report_assertion(cond, file, line, function, nullptr, fault);
}

static void print_message(const char *format, va_list ap) {
  std::fflush(nullptr);
  std::fputs("\33[1;31m", stderr);
  std::vfprintf(stderr, format, ap);
  std::fputs("\33[0m\n", stderr);
}

void quix_fatal(const char *cond, const char *file, unsigned line, const char *function,
                const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  print_message(format, ap);
  va_end(ap);
  report_assertion(cond, file, line, function, format);
}

void quix_guest_fatal(QuixFault fault, const char *cond, const char *file, unsigned line,
                      const char *function, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  print_message(format, ap);
  va_end(ap);
  report_assertion(cond, file, line, function, format, fault);
}
