// The expression evaluator in-process: values, binding, literal narrowing,
// register and memory reads, every error kind, and the lexer's edge cases.
#include "cpu/reg.h"
#include "memory/memory.h"
#include "monitor/expr.h"
#include "parser.tab.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

// The scanner's flex interface, declared by hand so that the lexer tests can drive it without the
// parser.
typedef struct yy_buffer_state *YY_BUFFER_STATE;
YY_BUFFER_STATE yy_scan_string(const char *text);
void yy_delete_buffer(YY_BUFFER_STATE buffer);
int yylex();

namespace {

// Gives each test the same registers and memory words, so the expected values below can be worked
// out by hand from SetUp.
class ExprTest : public testing::Test {
protected:
  void SetUp() override {
    std::memset(&cpu, 0, sizeof(cpu));
    // All ones tells zero extension from sign extension: the register must read as 4294967295,
    // while the literal 0xffffffff reads as -1.
    cpu.eax = 0xffffffff;
    cpu.eip = 0x100000;
    cpu.ecx = 0x11;
    cpu.edx = 0x22;
    cpu.ebx = 0x33;
    cpu.esp = 0x200000;
    cpu.ebp = 0x55;
    cpu.esi = 0x66;
    cpu.edi = 0x77;
    // The built-in image's first words, and a pointer for double reads.
    const uint8_t code[] = {0xb8, 0x34, 0x12, 0x00, 0x00, 0xb9, 0x27, 0x00};
    // Read as little-endian words, this is 0x001234b8 at 0x100000 and 0x0027b900 at 0x100004.
    std::memcpy(pmem + 0x100000, code, sizeof(code));
    const uint8_t stack[] = {0x04, 0x00, 0x10, 0x00, 0x78, 0x56, 0x34, 0x12};
    // The first word is 0x00100004, a pointer to the second code word, so **%esp gives 0x0027b900.
    // The second word is 0x12345678.
    std::memcpy(pmem + 0x200000, stack, sizeof(stack));
    // Fills the last word of memory, at 0x7fffffc. Its value 0xabababab is itself an address
    // outside memory, which the double dereference error needs.
    std::memset(pmem + PMEM_SIZE - 4, 0xab, 4);
  }
};

struct ValueCase {
  const char *expr;
  uint32_t value;
};

TEST_F(ExprTest, Values) {
  // Prefix minus takes in a whole product: 8/-4/2 is 8/(-(4/2)) = -4, and -7/2 is -(7/2) = -3. For
  // the same reason -2147483648 is not 0x80000000: the literal narrows to -2^31, the minus makes
  // it +2^31, and the right side stays -2^31. Comparisons group from the left, so 2 == 2 == 2
  // becomes 1 == 2, which is 0.
  const ValueCase cases[] = {
      // empty input
      {"", 0},
      {" \t\n ", 0},
      // precedence and associativity
      {"1+2*3", 7},
      {"(1+2)*3", 9},
      {"10-4-3", 3},
      {"100/10/5", 2},
      {"2 == 2 == 2", 0},
      {"1 + 2 == 3 && 4", 1},
      {"1 != 2 == 1", 1},
      {"3 == 3 && 0", 0},
      {"0 && 1", 0},
      {"7 && 8", 1},
      // prefix minus binds like infix minus
      {"-2*3", 0xfffffffa},
      {"-1+2", 1},
      {"- -5", 5},
      {"-7/2", 0xfffffffd},
      {"7/-2", 0xfffffffd},
      {"8/-4/2", 0xfffffffc},
      {"-8/4/2", 0xffffffff},
      // literal narrowing: the low 32 bits, read as signed
      {"0xffffffff / 2", 0},
      {"4294967295 == -1", 1},
      {"4294967296", 0},
      {"0x100000000", 0},
      {"99999999999999999999 == -1", 1},
      {"0x80000000 == 2147483648", 1},
      {"-2147483648 == 0x80000000", 0},
      {"0x7fffffff + 1 == 0x80000000", 0},
      {"012", 12},
      {"0xdeadbeef", 0xdeadbeef},
      // 64-bit intermediates
      {"65536*65536", 0},
      {"65536*65536 && 1", 1},
      {"65536*65536 == 0", 0},
      {"65536*65536/65536", 65536},
      // registers are zero-extended
      {"%eax / 2", 0x7fffffff},
      {"%eax == 0xffffffff", 0},
      {"%eax == -1", 0},
      {"%eax - 0xffffffff", 0},
      {"%eax+1", 0},
      {"%eip + 4", 0x100004},
      {"%rax == %eax", 1},
      {"%ecx + %edx + %ebx", 0x66},
      {"%esp", 0x200000},
      {"%ebp*0x100 + %esi*0x10 + %edi", 0x5500 + 0x660 + 0x77},
      // memory: little-endian words, prefix * binds like infix *
      {"*0x100000", 0x001234b8},
      {"*%eip", 0x001234b8},
      {"*(%eip + 4)", 0x0027b900},
      {"*0x100000*2", 0x00246970},
      {"*%esp+4", 0x00100008},
      {"**%esp", 0x0027b900},
      {"**0x200000 == *0x100004", 1},
      {"*0x7fffffc", 0xabababab},
      {"*(0x200000 + 4) == 0x12345678", 1},
      // deep but within the stack limit
      {"((((((((((1))))))))))+2", 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.expr);
    EXPECT_EQ(evaluate_expr(c.expr), c.value);
  }
}

// evaluate_expr returns the low 32 bits, so it cannot tell 2^32 from 0; parse_one shows the full
// 64-bit result behind it.
TEST_F(ExprTest, FullWidthValueOfParseOne) {
  EXPECT_EQ(parse_one("65536*65536"), INT64_C(1) << 32);
  EXPECT_EQ(parse_one("%eax"), INT64_C(0xffffffff));
  EXPECT_EQ(parse_one("0xffffffff"), -1);
  // Products wrap modulo 2^64.
  EXPECT_EQ(parse_one("65536*65536*65536*65536"), 0);
}

enum ErrorKind { RUNTIME, INVALID_ARGUMENT };

// The message is compared as a whole, so a change of wording in the evaluator fails here too.
struct ErrorCase {
  std::string expr;
  ErrorKind kind;
  std::string message;
};

TEST_F(ExprTest, Errors) {
  const std::string syntax = "Parse error:syntax error";
  const std::string bad_reg = "Invalid register name.";
  const std::string lex = "lexer error around token: ";
  // Hex digits are lower case, so 0x1F is the number 1 followed by a stray F. %eflags fails as a
  // register name before the scanner reaches the letters after "fl". In the overflow case the
  // literals are -2^31 each: their product 2^62, times 2, wraps to -2^63, which has no 64-bit
  // quotient by -1.
  const ErrorCase cases[] = {
      {"1 2", RUNTIME, syntax},
      {"1 +", RUNTIME, syntax},
      {"()", RUNTIME, syntax},
      {"(1", RUNTIME, syntax},
      {"1)", RUNTIME, syntax},
      {"*", RUNTIME, syntax},
      {"%eax %eax", RUNTIME, syntax},
      {"&& 1", RUNTIME, syntax},
      {"%esx", INVALID_ARGUMENT, bad_reg},
      {"%eflags", INVALID_ARGUMENT, bad_reg},
      {"0 && %eflags", INVALID_ARGUMENT, bad_reg},
      {"%eal", INVALID_ARGUMENT, bad_reg},
      {"1 + $eax", RUNTIME, lex + "$"},
      {"0x1F", RUNTIME, lex + "F"},
      {"0X10", RUNTIME, lex + "X"},
      {"0x", RUNTIME, lex + "x"},
      {"0x0x1", RUNTIME, lex + "x"},
      {"%ax", RUNTIME, lex + "%"},
      {"%EAX", RUNTIME, lex + "%"},
      {"1 === 1", RUNTIME, lex + "="},
      {"!!=", RUNTIME, lex + "!"},
      {"1 || 0", RUNTIME, lex + "|"},
      {"1 & 1", RUNTIME, lex + "&"},
      {"1 < 2", RUNTIME, lex + "<"},
      {"1\r", RUNTIME, lex + "\r"},
      {"2 \xff", RUNTIME, lex + "\xff"},
      {"1/0", RUNTIME, "Division by zero"},
      {"%eax/(%ecx-0x11)", RUNTIME, "Division by zero"},
      {"-2147483648*2147483648*2/-1", RUNTIME,
       "Division overflow: -9223372036854775808 / -1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.expr));
    try {
      evaluate_expr(c.expr);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument &e) {
      // invalid_argument is not a runtime_error, so the two handlers cannot take each other's
      // cases. Any other type, such as out_of_range, escapes both and fails the test.
      EXPECT_EQ(c.kind, INVALID_ARGUMENT);
      EXPECT_EQ(e.what(), c.message);
    } catch (const std::runtime_error &e) {
      EXPECT_EQ(c.kind, RUNTIME);
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

// Without closing parentheses, n = 9997 holds 1 + 9997 + 1 = 9999 entries when the input ends, so
// the missing parenthesis is reported as a syntax error. With n = 9998 the literal itself is entry
// 10000, and the limit is hit before the end of the text matters.
TEST_F(ExprTest, StackLimit) {
  // The bottom state, n open parentheses, the literal and then a closing
  // parenthesis: n = 9996 stays below 10000 entries, n = 9997 reaches it.
  const struct {
    int depth;
    std::string close;
    std::string message;
  } cases[] = {
      {9996, std::string(9996, ')'), ""},
      {9997, "", "Parse error:syntax error"},
      {9997, std::string(9997, ')'), "Parse error:memory exhausted"},
      {9998, "", "Parse error:memory exhausted"},
      {100000, "", "Parse error:memory exhausted"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.depth);
    std::string text = std::string(c.depth, '(') + "1" + c.close;
    if (c.message.empty()) {
      EXPECT_EQ(evaluate_expr(text), 1u);
      continue;
    }
    try {
      evaluate_expr(text);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // A long flat chain needs no stack depth.
  std::string chain = "1";
  // Each sum is reduced before the next plus is shifted, so the stack stays flat: 1 + 50000 ones
  // give 50001.
  for (int i = 0; i < 50000; i++) chain += "+1";
  EXPECT_EQ(evaluate_expr(chain), 50001u);
}

TEST_F(ExprTest, ErrorsLeaveNoStateForTheNextEvaluation) {
  // Each error abandons the scan mid-text; the next scan starts clean.
  const std::string failing[] = {"1 + $eax + 2", "(((((", "%esx + 1", "3/0 + 4",
                                 std::string(9998, '(') + "1"};
  for (const auto &f : failing) {
    EXPECT_ANY_THROW(evaluate_expr(f));
    // Text left over from the failed scan would change this result or raise a syntax error.
    EXPECT_EQ(evaluate_expr("40 + 2"), 42u);
    // Empty input must give 0 and not repeat the 42 from the evaluation before it.
    EXPECT_EQ(evaluate_expr(""), 0u);
  }
}

// && does not short-circuit: the left side is already 0, yet the division and the read on the
// right still throw.
TEST_F(ExprTest, RightOperandOfAndIsEvaluated) {
  EXPECT_THROW(evaluate_expr("0 && 1/0"), std::runtime_error);
  EXPECT_THROW(evaluate_expr("0 && *0x8000000"), std::out_of_range);
}

// A read outside guest memory is the expression's error, naming the first
// address the read needs that is not there.
TEST_F(ExprTest, DereferenceOutsideMemoryThrows) {
  // The address named is the first missing byte, not always the one asked for: a read at 0x7fffffd
  // needs bytes up to 0x8000000, and that last one is reported. In the final case 0x200000 -
  // 0x300000 is -0x100000, whose low 32 bits are 0xfff00000.
  const struct {
    const char *text;
    const char *message;
  } cases[] = {
      {"*-1", "address 0xffffffff is outside guest memory"},
      {"*0x8000000", "address 0x08000000 is outside guest memory"},
      // The last word that fits starts at 0x7fffffc; one byte further is not.
      {"*0x7fffffd", "address 0x08000000 is outside guest memory"},
      {"**0x7fffffc", "address 0xabababab is outside guest memory"},
      {"1 + *(%esp - 0x300000)", "address 0xfff00000 is outside guest memory"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    try {
      evaluate_expr(c.text);
      ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range &e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // The last valid word must still read correctly after each failure.
    EXPECT_EQ(evaluate_expr("*0x7fffffc"), 0xababababu);
  }
}

struct Token {
  int code;
  int64_t value;
  // Values count for numbers and registers alone; for other tokens yylval may still hold what an
  // earlier token left there.
  bool operator==(const Token &o) const {
    return code == o.code && (value == o.value || (code != NUMBER && code != REGISTER));
  }
};

// Lets a failed comparison print codes and values instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const Token &t) {
  return os << "{" << t.code << ", " << t.value << "}";
}

// Tokens up to the end of input; a lexer error ends the list with {-1, byte}.
std::vector<Token> tokens(const std::string &text) {
  std::vector<Token> out;
  YY_BUFFER_STATE buffer = yy_scan_string(text.c_str());
  try {
    // Single-character tokens use their own character code, below 258, and carry no value, so 0 is
    // recorded for them. Code 0 is the end of input.
    for (int code; (code = yylex()) != 0;) out.push_back({code, code >= 258 ? yylval : 0});
  } catch (const std::runtime_error &e) {
    std::string prefix = "lexer error around token: ";
    std::string what = e.what();
    EXPECT_EQ(what.substr(0, prefix.size()), prefix);
    // The message must end in exactly one byte, the one that matched no rule.
    EXPECT_EQ(what.size(), prefix.size() + 1);
    // The cast keeps a byte above 0x7f positive where char is signed.
    out.push_back({-1, (unsigned char)what.back()});
  }
  // The handler above falls through to here, so the buffer is freed after a lexer error as well.
  yy_delete_buffer(buffer);
  return out;
}

TEST(Lexer, Tokens) {
  struct Case {
    std::string text;
    std::vector<Token> expected;
  };
  // A register's value is its last two letters, 256 * 'a' + 'x' = 0x6178; the leading e or r is
  // dropped, which is why %rax gives the same token.
  const Token eax{REGISTER, 0x6178};
  // A literal too long for 64 bits reads as -1 even when its true low 32 bits differ, as with
  // 99999999999999999999.
  const Case cases[] = {
      {"", {}},
      {" \t\n", {}},
      {"0x1F", {{NUMBER, 1}, {-1, 'F'}}},
      {"0X10", {{NUMBER, 0}, {-1, 'X'}}},
      {"0x", {{NUMBER, 0}, {-1, 'x'}}},
      {"0x0x1", {{NUMBER, 0}, {-1, 'x'}}},
      {"012", {{NUMBER, 12}}},
      {"99999999999999999999", {{NUMBER, -1}}},
      {"0xffffffffffffffffff", {{NUMBER, -1}}},
      {"4294967295 0x7fffffff", {{NUMBER, -1}, {NUMBER, 0x7fffffff}}},
      {"%eax", {eax}},
      {"%rax", {eax}},
      {"%ax", {{-1, '%'}}},
      {"%EAX", {{-1, '%'}}},
      // Lexed alone, the rest of "%eflags" is letters outside a register.
      {"%eflags", {{REGISTER, 256 * 'f' + 'l'}, {-1, 'a'}}},
      {"===", {{EQ, 0}, {-1, '='}}},
      {"!!=", {{-1, '!'}}},
      {"1 || 0", {{NUMBER, 1}, {-1, '|'}}},
      {"1 & 1", {{NUMBER, 1}, {-1, '&'}}},
      {"== != &&", {{EQ, 0}, {NEQ, 0}, {AND, 0}}},
      {"(-+*/)", {{'(', 0}, {'-', 0}, {'+', 0}, {'*', 0}, {'/', 0}, {')', 0}}},
      {"1\t+\n2", {{NUMBER, 1}, {'+', 0}, {NUMBER, 2}}},
      {"1\r", {{NUMBER, 1}, {-1, '\r'}}},
      {"-5", {{'-', 0}, {NUMBER, 5}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(tokens(c.text), c.expected);
  }
}

// tokens() relies on named tokens starting at 258. Bison numbers them in the order the grammar
// declares them, so reordering the declarations shows up here.
TEST(Lexer, TokenCodes) {
  EXPECT_EQ(NUMBER, 258);
  EXPECT_EQ(REGISTER, 259);
  EXPECT_EQ(AND, 260);
  EXPECT_EQ(EQ, 261);
  EXPECT_EQ(NEQ, 262);
}

} // namespace
