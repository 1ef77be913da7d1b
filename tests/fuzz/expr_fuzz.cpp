// Any byte string through the expression evaluator: a value or one of the
// evaluator's exceptions, a dereference outside guest memory among them;
// never a fatal stop. Parenthesising a valid expression must not change
// its value.
#include "fuzz_support.h"

#include "cpu/reg.h"
#include "memory/memory.h"
#include "monitor/expr.h"

#include <cstring>
#include <stdexcept>
#include <string>

static bool is_evaluator_message(const std::string &m) {
  return m.rfind("lexer error around token: ", 0) == 0 || m == "Parse error:syntax error" ||
         m == "Parse error:memory exhausted" || m == "Invalid register name." ||
         m.rfind("Division", 0) == 0 ||
         (m.rfind("address 0x", 0) == 0 && m.size() == 42 &&
          m.compare(18, std::string::npos, " is outside guest memory") == 0);
}

// Evaluates once; false when the evaluation ended in an error.
static bool evaluate(const std::string &text, int64_t &value, std::string &message) {
  try {
    value = parse_one(text);
    return true;
  } catch (const std::exception &e) {
    message = e.what();
    if (!is_evaluator_message(message))
      fuzz_finding("unexpected exception text \"%s\"", message.c_str());
  } catch (const FatalStop &) {
    fuzz_finding("fatal stop in the evaluator");
  }
  return false;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_install_fatal_hook();
  cpu.eax = 0xffffffff;
  cpu.esp = 0x200000;
  cpu.eip = IMAGE_BASE;
  // A pointer chain for double dereferences, and bytes at the very top.
  const uint8_t words[] = {0x04, 0x00, 0x20, 0x00, 0x78, 0x56, 0x34, 0x12};
  std::memcpy(pmem + 0x200000, words, sizeof(words));
  std::memset(pmem + PMEM_SIZE - 4, 0xab, 4);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  int64_t value;
  std::string message;
  if (!evaluate(text, value, message)) return 0;

  // The evaluator sees the text up to its first NUL; an all-blank text is
  // the empty expression, which cannot be parenthesised.
  std::string seen(text.c_str());
  if (seen.find_first_not_of(" \t\n") == std::string::npos) {
    if (value != 0) fuzz_finding("blank expression gave %ld", (long)value);
    return 0;
  }
  int64_t wrapped;
  if (!evaluate("(" + seen + ")", wrapped, message)) {
    if (message != "Parse error:memory exhausted")
      fuzz_finding("parenthesised expression failed: %s", message.c_str());
    return 0;
  }
  if (wrapped != value)
    fuzz_finding("(e) = %ld but e = %ld", (long)wrapped, (long)value);
  if ((uint32_t)value != evaluate_expr(text)) fuzz_finding("evaluate_expr differs from parse_one");
  return 0;
}
