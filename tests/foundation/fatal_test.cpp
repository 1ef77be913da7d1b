/*
 * Pins down what a fatal stop leaves behind: exit status 1, an optional red message and an
 * assertion line with program, file, line, function and condition. The two helpers in namespace
 * foundation fail on purpose and give the reports known signatures and line numbers. The function
 * names in those reports follow the spelling that the quix_function_text table checks separately.
 * The stops happen in death-test children, so the last test passes its result back through a
 * temporary file.
 */
#include "common.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace foundation {

// Must stay directly above the function: __LINE__ + 1 is the line of the assertion, and a line
// inserted between them breaks the expected report.
const int takes_pointer_line = __LINE__ + 1;
void takes_pointer(unsigned int *p) { quix_assert(p == nullptr); }
// Counts two lines down, to the Assert inside the body rather than to the signature.
const int returns_pointer_line = __LINE__ + 2;
void *returns_pointer(short unsigned int port, void (*callback)(short unsigned int, bool)) {
  Assert(port == 0 && callback == nullptr, "port %d", port);
  return nullptr;
}

} // namespace foundation

namespace {

TEST(FunctionText, ReadsLikeTheDeclarations) {
  struct Case {
    const char *pretty, *want;
  };
  // Integer types lose the redundant int, pointers and references get a space before the symbol,
  // and unsigned long template values gain UL. The last row guards word boundaries: "short
  // unsigned int" inside "myshort unsigned int" must not be replaced.
  const Case cases[] = {
      {"void EHelperImpl::pusha(unsigned int*)", "void EHelperImpl::pusha(unsigned int *)"},
      {"unsigned int pio_read_common(short unsigned int) [with long unsigned int Bytes = 4]",
       "unsigned int pio_read_common(unsigned short) [with unsigned long Bytes = 4UL]"},
      {"void* add_pio_map(short unsigned int, int, void (*)(short unsigned int, int, bool))",
       "void *add_pio_map(unsigned short, int, void (*)(unsigned short, int, bool))"},
      {"int check_reg_index(int)", "int check_reg_index(int)"},
      {"void parse_args(int, char**)", "void parse_args(int, char **)"},
      {"const char* quix_function_text(const char*)",
       "const char *quix_function_text(const char *)"},
      {"long int load_img()", "long load_img()"},
      {"void f(char* const, int&, int (&)[4])", "void f(char *const, int &, int (&)[4])"},
      {"void g() [with int N = 4; long unsigned int W = 2]",
       "void g() [with int N = 4; unsigned long W = 2UL]"},
      {"void h(myshort unsigned int)", "void h(myshort unsigned int)"},
  };
  for (const Case &c : cases) EXPECT_STREQ(quix_function_text(c.pretty), c.want) << c.pretty;
}

TEST(FatalStopDeathTest, PlainAssertionReport) {
  // The address 8 is only compared with null and never dereferenced.
  EXPECT_EXIT(foundation::takes_pointer(reinterpret_cast<unsigned int *>(8)),
              testing::ExitedWithCode(1),
              "^foundation_core_test: tests/foundation/fatal_test.cpp:" +
                  std::to_string(foundation::takes_pointer_line) + ": "
              "void foundation::takes_pointer\\(unsigned int \\*\\): "
              "Assertion `p == nullptr' failed.\n$");
}

TEST(FatalStopDeathTest, AssertionWithMessage) {
  // 0x3f8 is 1016 in decimal, which makes port == 0 false and is what %d prints in the message.
  EXPECT_EXIT(foundation::returns_pointer(0x3f8, nullptr), testing::ExitedWithCode(1),
              "^\33\\[1;31mport 1016\33\\[0m\n"
              "foundation_core_test: tests/foundation/fatal_test.cpp:" +
                  std::to_string(foundation::returns_pointer_line) + ": "
              "void \\*foundation::returns_pointer\\(unsigned short, void \\(\\*\\)\\(unsigned short, bool\\)\\): "
              "Assertion `port == 0 && callback == nullptr' failed.\n$");
}

TEST(FatalStopDeathTest, PanicAndTodoFailTheConditionZero) {
  EXPECT_EXIT(panic("Usage: %s [-b]", "prog"), testing::ExitedWithCode(1),
              "^\33\\[1;31mUsage: prog \\[-b\\]\33\\[0m\n"
              "foundation_core_test: tests/foundation/fatal_test.cpp:[0-9]+: [^\n]*: "
              "Assertion `0' failed.\n$");
  EXPECT_EXIT(TODO(), testing::ExitedWithCode(1),
              "^\33\\[1;31mplease implement me\33\\[0m\n[^\n]*Assertion `0' failed.\n$");
}

TEST(FatalStopDeathTest, NamedConditionText) {
  // The report must show the text passed in, not the expression that was really evaluated.
  EXPECT_EXIT(quix_assert_as("ret == 1", 1 + 1 == 3), testing::ExitedWithCode(1),
              "Assertion `ret == 1' failed.\n$");
}

// Pending standard output is written before the report.
TEST(FatalStopDeathTest, FlushesStandardOutputFirst) {
  char path[] = "/tmp/quix-fatal-stdout-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  // Status 3 separates a failed reopen from the expected stop with 1. The text is far shorter than
  // the 4096-byte buffer, so it is still pending when panic is called.
  EXPECT_EXIT(
      {
        if (!std::freopen(path, "w", stdout)) _exit(3);
        // Fully buffered, as when standard output is a pipe or a file.
        std::setvbuf(stdout, nullptr, _IOFBF, 4096);
        std::printf("pending guest output");
        panic("stop");
      },
      testing::ExitedWithCode(1), "stop");
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "pending guest output");
  unlink(path);
}

} // namespace
