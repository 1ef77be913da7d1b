/*
 * Pins down the exact text, counts and exceptions that the brio templates produce, from
 * placeholder formatting through string editing to stream and container printing. Expected values
 * are written out in full, so a change of one space, bracket or flush fails a test. Printing goes
 * to in-memory streams, apart from one test that captures standard output. The tests can run in
 * any order, provided that the process-wide flush switch is put back to on by the test that turns
 * it off.
 */
#include "brio/brio.h"

#include <gtest/gtest.h>

#include <climits>
#include <list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The message of the std::out_of_range that formatting throws, or "" when it
// does not throw.
template <typename... Args> std::string format_failure(const std::string &format, Args... args) {
  // The formatted text is dropped, as callers want just the message. An exception of another type
  // is not caught here and fails the test that called. No expected message is empty, so a format
  // that wrongly succeeds shows up as a mismatch with "".
  try {
    brio::impl::format_string(format, args...);
  } catch (const std::out_of_range &e) {
    return e.what();
  }
  return "";
}

// Counts flushes that reach the stream's buffer.
struct flush_counting_buffer : std::stringbuf {
  int flushes = 0;
  // std::ostream::flush ends up here through pubsync, so one call is one flush request, however
  // much text came before it. The base's result is passed on so that the stream sees success and
  // stays usable.
  int sync() override {
    flushes++;
    return std::stringbuf::sync();
  }
};

TEST(BrioFormat, FillsPlaceholdersInOrder) {
  struct Case {
    std::string got, want;
  };
  // The formatting runs while this array is built, so a throw in one row ends the test before the
  // first comparison. The rows with stray braces show that just the adjacent pair "{}" takes an
  // argument: in "{{}}" the outer braces are text and 5 lands between them.
  const Case cases[] = {
      {brio::impl::format_string("{}-{}", 1, "x"), "1-x"},
      {brio::impl::format_string("{}", std::string("text")), "text"},
      {brio::impl::format_string("a{}b{}c", 'q', -7), "aqb-7c"},
      {brio::impl::format_string("{}{}", "", ""), ""},
      {brio::impl::format_string("{ } {x} { {}}", 5), "{ } {x} { 5}"},
      {brio::impl::format_string("{{}}", 5), "{5}"},
      {brio::impl::format_string("}{}{", 5), "}5{"},
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(BrioFormat, BoolsAndUnsignedValuesInPlainDecimal) {
  EXPECT_EQ(brio::impl::format_string("{}/{}", true, false), "1/0");
  // All 32 bits set is 4294967295; a detour through a signed int would print -1.
  EXPECT_EQ(brio::impl::format_string("{}", 0xffffffffu), "4294967295");
  EXPECT_EQ(brio::impl::format_string("{}", ULLONG_MAX), "18446744073709551615");
  EXPECT_EQ(brio::impl::format_string("{} {}", (unsigned short)65535, 10ul), "65535 10");
}

TEST(BrioFormat, NoStreamStateLeaksBetweenArguments) {
  // A stream manipulator is an argument like any other: it shapes only its
  // own (empty) text, never the following argument's.
  EXPECT_EQ(brio::impl::format_string("{}{}", std::hex, 255), "255");
  // With std::hex still in force from the call above, this would be "ff".
  EXPECT_EQ(brio::impl::to_string_by_sstream(255), "255");
  EXPECT_EQ(brio::impl::to_string_by_sstream(std::boolalpha), "");
  EXPECT_EQ(brio::impl::format_string("{}{}", std::boolalpha, true), "1");
}

TEST(BrioFormat, EscapedPlaceholdersAreLiteralAndUseNoArgument) {
  // In the source "\\{}" is one backslash and a pair of braces. The backslash is consumed and the
  // braces stay, so 1 goes to the second pair. With two backslashes before the braces, further
  // down, the first is kept as text and the second does the escaping.
  EXPECT_EQ(brio::impl::format_string("\\{} {}", 1), "{} 1");
  EXPECT_EQ(brio::impl::format_string("{} \\{}", 1), "1 {}");
  EXPECT_EQ(brio::impl::format_string("\\{}\\{}{}\\{}", 2), "{}{}2{}");
  // A backslash right before "{}" always escapes it.
  EXPECT_EQ(brio::impl::format_string("\\\\{}{}", 3), "\\{}3");
  // A backslash not followed by "{}" is ordinary text.
  EXPECT_EQ(brio::impl::format_string("a\\b{}\\", 4), "a\\b4\\");
  // The text of an argument is not scanned again.
  EXPECT_EQ(brio::impl::format_string("{}", "\\{}"), "\\{}");
}

TEST(BrioFormat, FailureMessages) {
  // "At least" is one more than the arguments given, not the number of placeholders: four
  // placeholders with two arguments report 3. With too many arguments the whole format has been
  // counted, so that figure is exact.
  EXPECT_EQ(format_failure("{}-{}", 1),
            "format_string: not enough arguments for format string `{}-{}`. Expecting at least 2, got 1");
  EXPECT_EQ(format_failure("{}", 1, 2),
            "format_string: too many arguments for format string `{}`. Expecting 1, got 2");
  EXPECT_EQ(format_failure("plain", 1),
            "format_string: too many arguments for format string `plain`. Expecting 0, got 1");
  // The format is quoted as given, backslashes included; escaped placeholders
  // count for nothing.
  EXPECT_EQ(format_failure("\\{} {}", 1, 2),
            "format_string: too many arguments for format string `\\{} {}`. Expecting 1, got 2");
  EXPECT_EQ(format_failure("{}{}{}{}", 'a', 'b'),
            "format_string: not enough arguments for format string `{}{}{}{}`. Expecting at least 3, got 2");
}

TEST(BrioFormat, NoArgumentsAtAll) {
  // Allowed, with the same rules: escapes are resolved, a placeholder has
  // nothing to take.
  EXPECT_EQ(brio::impl::format_string("plain"), "plain");
  EXPECT_EQ(brio::impl::format_string(""), "");
  EXPECT_EQ(brio::impl::format_string("\\{}"), "{}");
  EXPECT_EQ(format_failure("x{}"),
            "format_string: not enough arguments for format string `x{}`. Expecting at least 1, got 0");
  brio::string s("a\\{}b");
  EXPECT_EQ(s.format(), "a{}b");
}

TEST(BrioString, FormatReplacesItsOwnText) {
  brio::string s("{} + {} = {}");
  brio::string &same = s.format(2, 3u, 5l);
  EXPECT_EQ(&same, &s);
  EXPECT_EQ(s, "2 + 3 = 5");

  brio::string unchanged("{} {}");
  // The string must not be overwritten until formatting has succeeded: the first placeholder could
  // be filled here, yet the text stays as it was.
  EXPECT_THROW(unchanged.format(1), std::out_of_range);
  EXPECT_EQ(unchanged, "{} {}");
}

TEST(BrioString, SplitKeepsEveryField) {
  struct Case {
    const char *text;
    char delimiter;
    std::vector<std::string> fields;
  };
  // Each delimiter ends one field and starts another, so n delimiters give n + 1 fields, some
  // perhaps empty. Two spaces in "4  $esp" give three, and an empty text still gives one empty
  // field.
  const Case cases[] = {
      {"4 $esp", ' ', {"4", "$esp"}},
      {"4  $esp", ' ', {"4", "", "$esp"}},
      {"", ' ', {""}},
      {"abc", ' ', {"abc"}},
      {"a,", ',', {"a", ""}},
      {",a", ',', {"", "a"}},
      {",", ',', {"", ""}},
      {"1,2,3", ',', {"1", "2", "3"}},
  };
  for (const Case &c : cases) {
    std::vector<brio::string> got = brio::string(c.text).split(c.delimiter);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.fields) << "'" << c.text << "'";
  }
}

TEST(BrioString, StripRemovesOuterBlanksOnly) {
  struct Case {
    const char *text, *want;
  };
  // Blanks here are space, tab, carriage return and line feed. A vertical tab is not one of them,
  // although isspace would accept it, and a text of nothing but blanks becomes empty.
  const Case cases[] = {
      {" \t\r\nx\n\r\t ", "x"},
      {"    ", ""},
      {"", ""},
      {"\t\n", ""},
      {"  a b\tc  ", "a b\tc"},
      {"no", "no"},
      {"\vx\v", "\vx\v"},
  };
  for (const Case &c : cases) {
    brio::string s(c.text);
    brio::string &same = s.strip();
    EXPECT_EQ(&same, &s);
    EXPECT_EQ(s, c.want) << "'" << c.text << "'";
  }
}

TEST(BrioString, ConvertsToAndFromTheStandardString) {
  std::string standard = "abc";
  brio::string s = standard;
  std::string back = s;
  EXPECT_EQ(back, "abc");
  // A data member added to brio::string would make it larger and fail here.
  EXPECT_EQ(sizeof(brio::string), sizeof(std::string));
  // Printed as text, not as a container of characters.
  EXPECT_EQ(brio::impl::format_string("<{}>", s), "<abc>");
  std::ostringstream out;
  out << s;
  EXPECT_EQ(out.str(), "abc");
}

TEST(BrioPrint, PrintJoinsWithSingleSpaces) {
  std::ostringstream out;
  brio::print(out, "a", 1, std::string("b"), true, 2u);
  EXPECT_EQ(out.str(), "a 1 b 1 2");

  std::ostringstream one, none;
  brio::print(one, "only");
  brio::print(none);
  EXPECT_EQ(one.str(), "only");
  EXPECT_EQ(none.str(), "");
}

TEST(BrioPrint, PrintlnEndsTheLineAndFlushes) {
  flush_counting_buffer buffer;
  std::ostream out(&buffer);
  brio::println(out, "Exception caught:", std::string("bad expression"));
  EXPECT_EQ(buffer.str(), "Exception caught: bad expression\n");
  // One flush for the whole line, not one per argument.
  EXPECT_EQ(buffer.flushes, 1);
}

TEST(BrioPrint, EndlFlushesOnlyWhenTheSwitchIsOn) {
  EXPECT_TRUE(brio::impl::enable_endl_flush());
  flush_counting_buffer buffer;
  std::ostream out(&buffer);
  out << "a" << brio::endl;
  EXPECT_EQ(buffer.flushes, 1);

  // The switch is reached by reference and shared by the whole process. It is turned on again
  // before the expectations, since left off it would fail the check at the top of this test when
  // the tests are repeated.
  brio::impl::enable_endl_flush() = false;
  out << "b" << brio::endl;
  brio::impl::enable_endl_flush() = true;
  EXPECT_EQ(buffer.flushes, 1);
  EXPECT_EQ(buffer.str(), "a\nb\n");
}

TEST(BrioPrint, CharacterArraysPrintAsTheirText) {
  // The 14 bytes after "ab" are zero and must not be printed: the text ends at the first of them,
  // not at the array's bound.
  char buffer[16] = "ab";
  const char literal[] = "Add watchpoint:";
  std::ostringstream out;
  brio::print(out, literal, buffer, static_cast<const char *>("c"));
  EXPECT_EQ(out.str(), "Add watchpoint: ab c");

  auto wrapped = brio::impl::carry(literal);
  // The array's size is part of the wrapper's type and includes the terminating zero: 15
  // characters make 16.
  static_assert(std::is_same_v<decltype(wrapped), brio::impl::print_wrapper<sizeof literal>>);
  std::ostringstream direct;
  direct << wrapped;
  EXPECT_EQ(direct.str(), "Add watchpoint:");
}

TEST(BrioPrint, PrintfCountsAndPrintflnCountsTheLineEnd) {
  std::ostringstream out;
  EXPECT_EQ(brio::printf(out, "{}={}", "eax", 42), 6u);
  EXPECT_EQ(brio::printfln(out, "[{}]", 7), 4u);
  EXPECT_EQ(brio::printfln(out, ""), 1u);
  EXPECT_EQ(out.str(), "eax=42[7]\n\n");
}

TEST(BrioPrint, FailedFormatWritesNothing) {
  std::ostringstream out;
  // The text has to be complete before the stream is touched; written piece by piece, "ok 1 "
  // would already be out when the second placeholder fails.
  EXPECT_THROW(brio::printf(out, "ok {} {}", 1), std::out_of_range);
  EXPECT_THROW(brio::printfln(out, "ok", 1), std::out_of_range);
  EXPECT_EQ(out.str(), "");
}

TEST(BrioPrint, StandardOutputForms) {
  testing::internal::CaptureStdout();
  // With no stream as the first argument, the text itself comes first and the output goes to
  // standard output.
  brio::println("Exception caught:", "text", 3);
  uint64_t count = brio::printfln("{}-{}", 1, "x");
  brio::println();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Exception caught: text 3\n1-x\n\n");
  EXPECT_EQ(count, 4u);
}

TEST(BrioContainer, ListsPrintWithBracketsAndCommas) {
  using list_delimiters = pretty_print::delimiters<std::list<int>, char>;
  EXPECT_STREQ(list_delimiters::values.prefix, "[");
  EXPECT_STREQ(list_delimiters::values.delimiter, ", ");
  EXPECT_STREQ(list_delimiters::values.postfix, "]");

  struct Case {
    std::list<std::string> items;
    std::string want;
  };
  const Case cases[] = {
      {{}, "[]"},
      {{"one"}, "[one]"},
      {{"a", "b", "c"}, "[a, b, c]"},
  };
  for (const Case &c : cases) {
    std::ostringstream out;
    out << c.items;
    EXPECT_EQ(out.str(), c.want);
  }
}

struct Point {
  int x, y;
};
// It has to be in Point's own namespace: the library's templates are defined above it and find it
// through argument-dependent lookup when they are instantiated.
std::ostream &operator<<(std::ostream &stream, const Point &p) {
  return stream << "(" << p.x << "," << p.y << ")";
}

TEST(BrioContainer, ElementsUseTheirOwnInsertion) {
  std::list<Point> points = {{1, 2}, {3, 4}};
  EXPECT_EQ(brio::impl::format_string("{}", points), "[(1,2), (3,4)]");

  std::ostringstream out;
  brio::println(out, "Watchpoints:", points);
  EXPECT_EQ(out.str(), "Watchpoints: [(1,2), (3,4)]\n");

  std::vector<std::list<int>> nested = {{1}, {}, {2, 3}};
  EXPECT_EQ(brio::impl::format_string("{}", nested), "[[1], [], [2, 3]]");

  std::ostringstream body;
  // The body is the elements and the separators between them; the brackets are added outside it.
  pretty_print::print_container_helper<std::list<int>>::printer<std::list<int>>::print_body(
      std::list<int>{5, 6}, body);
  EXPECT_EQ(body.str(), "5, 6");
}

TEST(BrioContainer, StringsAreNotContainers) {
  // std::string has iterators like a container, so it needs an explicit exclusion; without one
  // "ab" could print as "[a, b]".
  static_assert(!pretty_print::is_container<std::string>::value);
  static_assert(!pretty_print::is_container<brio::string>::value);
  static_assert(pretty_print::is_container<std::list<int>>::value);
  static_assert(!pretty_print::is_container<int>::value);
  std::list<brio::string> words = {brio::string("ab")};
  EXPECT_EQ(brio::impl::format_string("{}", words), "[ab]");
}

} // namespace
