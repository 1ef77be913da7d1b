// Expression evaluation around the generated scanner and parser, and the
// regex rule table compiled at start-up.
#include "monitor/expr.h"

#include "common.h"
#include "memory/memory.h"
#include "parser.tab.h"

#include <cstdio>
#include <regex.h>
#include <stdexcept>

typedef struct yy_buffer_state *YY_BUFFER_STATE;
YY_BUFFER_STATE yy_scan_string(const char *text);
void yy_delete_buffer(YY_BUFFER_STATE buffer);

namespace {

// The scanner's copy of the text lives exactly as long as one evaluation,
// however that evaluation ends.
class ScanBuffer {
public:
  explicit ScanBuffer(const std::string &text) : buffer_(yy_scan_string(text.c_str())) {}
  ~ScanBuffer() { yy_delete_buffer(buffer_); }
  ScanBuffer(const ScanBuffer &) = delete;
  ScanBuffer &operator=(const ScanBuffer &) = delete;

private:
  YY_BUFFER_STATE buffer_;
};

} // namespace

int64_t parse_one(const std::string &expression) {
  ScanBuffer scan(expression);
  int64_t result = 0;
  // Every parse error throws, so yyparse only ever returns success.
  quix_assert(0 == yyparse(&result));
  return result;
}

uint32_t evaluate_expr(const std::string &expression) {
  std::string text = expression;
  return (uint32_t)parse_one(text);
}

uint32_t console_read(uint32_t addr, int len) {
#if QUIX_DISPLAY
  // A window answers for its own addresses, past its end too.
  if (is_mmio(addr) != -1) return vaddr_read(addr, len);
#endif
  if (addr >= PMEM_SIZE || (uint32_t)len > PMEM_SIZE - addr) {
    // The first byte the read would need that is not there.
    char text[64];
    std::snprintf(text, sizeof text, "address 0x%08x is outside guest memory",
                  addr >= PMEM_SIZE ? addr : PMEM_SIZE);
    throw std::out_of_range(text);
  }
  return vaddr_read(addr, len);
}

enum { TK_NOTYPE = 256, TK_EQ };

static const struct rule {
  const char *regex;
  int token_type;
} rules[] = {
    {" +", TK_NOTYPE},
    {"\\+", '+'},
    {"==", TK_EQ},
};

constexpr int NR_REGEX = sizeof(rules) / sizeof(rules[0]);

static regex_t re[NR_REGEX];

void init_regex() {
  char error_msg[128];
  for (int i = 0; i < NR_REGEX; i++) {
    int ret = regcomp(&re[i], rules[i].regex, REG_EXTENDED);
    if (ret != 0) {
      regerror(ret, &re[i], error_msg, sizeof(error_msg));
      Assert(ret == 0, "regex compilation failed: %s\n%s", error_msg, rules[i].regex);
    }
  }
}
