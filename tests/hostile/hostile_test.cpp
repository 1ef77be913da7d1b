// Hostile command lines, image files and console input, end to end. Every
// run must end in one of the ways the program has: a run report, the end of
// the console, or a fatal stop with its texts and exit status 1 — never a
// signal, a hang or a sanitizer report.
#include "run_program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr long IMAGE_MAX = 0x7F00000;

class Hostile : public testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quix-hostile-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string path(const std::string &name) const { return dir_ + "/" + name; }

  RunResult run(const std::vector<std::string> &args, const std::string &input = "",
                double timeout = 60) {
    std::vector<std::string> argv{QUIX_HEADLESS_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.input = input;
    options.timeout_seconds = timeout;
    options.env = {{"TERM", "dumb"}};
    return run_program(argv, options);
  }

  // A sparse image of `size` bytes with `head` at its start and `tail` at its end.
  std::string sparse_image(const std::string &name, long size, const std::string &head,
                           const std::string &tail) {
    std::string p = path(name);
    int fd = open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, size), 0);
    EXPECT_EQ(pwrite(fd, head.data(), head.size(), 0), (ssize_t)head.size());
    EXPECT_EQ(pwrite(fd, tail.data(), tail.size(), size - tail.size()), (ssize_t)tail.size());
    close(fd);
    return p;
  }

  std::string dir_;
};

// A fatal stop: its texts on standard error, status 1, no signal.
void expect_fatal_stop(const RunResult &r, const std::string &message) {
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0) << r.err;
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Assertion `"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
}

// The console ended normally at the end of its input or on q.
void expect_clean_end(const RunResult &r) {
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err.substr(0, 2000);
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err.substr(0, 2000);
}

size_t count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size()))
    n++;
  return n;
}

TEST_F(Hostile, ImagesThatCannotBeOpened) {
  // A directory opens for reading on Linux but is no image.
  expect_fatal_stop(run({"-b", dir_}), "Can not open '" + dir_ + "'");
  expect_fatal_stop(run({"-b", path("missing")}), "Can not open '" + path("missing") + "'");

  // A socket cannot be opened by anyone, root included.
  std::string socket_path = path("socket");
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(bind(s, (sockaddr *)&addr, sizeof addr), 0);
  expect_fatal_stop(run({"-b", socket_path}), "Can not open '" + socket_path + "'");
  close(s);

  // Root reads a mode-000 file anyway; only other users can check this.
  if (geteuid() != 0) {
    std::string locked = sparse_image("locked.bin", 1, "\xd6", "\xd6");
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    expect_fatal_stop(run({"-b", locked}), "Can not open '" + locked + "'");
  }
}

TEST_F(Hostile, FifoImageDoesNotHang) {
  // Nobody writes to the FIFO: opening it must not wait for a writer.
  std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  RunResult r = run({"-b", fifo}, "", 10);
  EXPECT_FALSE(r.timed_out);
  expect_fatal_stop(r, "Can not open '" + fifo + "'");
}

TEST_F(Hostile, CommandLines) {
  const std::string usage = "Usage: ";
  for (const std::vector<std::string> &args :
       std::vector<std::vector<std::string>>{{"-d"}, {"-x"}, {"--help"}, {"-l"}, {"-bz"}})
    expect_fatal_stop(run(args), usage);
  // Format directives in a path are text, not directives.
  expect_fatal_stop(run({"-b", "%n%s%x"}), "Can not open '%n%s%x'");
  expect_fatal_stop(run({"-b", ""}), "Can not open ''");
  std::string long_path(8192, 'a');
  expect_fatal_stop(run({"-b", long_path}), "Can not open '" + long_path + "'");

  // Thousands of extra words: one line each, then the first one runs.
  std::string image = path("good.bin");
  std::ofstream(image) << "\x31\xc0\xd6"; // xor eax, eax; trap
  expect_fatal_stop(run({"-b", "-d", "%s%n", image}), "Can not open the reference '%s%n'");
  std::vector<std::string> args{"-b", "-l", "%n", image};
  for (int i = 0; i < 5000; i++) args.push_back("%n" + std::to_string(i));
  RunResult r = run(args);
  expect_clean_end(r);
  EXPECT_EQ(count(r.out, "too much argument '%n"), 5000u);
  EXPECT_NE(r.out.find("HIT GOOD TRAP"), std::string::npos);
}

TEST_F(Hostile, BatchRunReportsTheExceptionLikeTheConsole) {
  // The 16-bit returns and the near call under 0x66 throw out of the step.
  const std::string texts[] = {std::string("\x66\xc3", 2), std::string("\x66\xc2\x04\x00", 4),
                               std::string("\x66\x9a\x00\x00\x00\x00", 6),
                               std::string("\x66\xcb", 2)};
  for (const std::string &bytes : texts) {
    std::string image = path("call16.bin");
    std::ofstream(image, std::ios::binary) << bytes;
    SCOPED_TRACE(testing::PrintToString(bytes));
    RunResult r = run({"-b", image});
    expect_clean_end(r);
    // The welcome lines are not lost, and the report is the console's line.
    EXPECT_NE(r.out.find("For help, type \"help\"\n"
                         "Exception caught: call operand size 16 not implemented.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("TRAP"), std::string::npos);
  }
}

TEST_F(Hostile, ImagesWithoutAWholeItem) {
  // Files whose single read cannot deliver one item of the measured size.
  std::string empty = path("empty.bin");
  std::ofstream(empty).close();
  for (const std::string &image : {empty, std::string("/dev/null"), std::string("/dev/zero")})
    expect_fatal_stop(run({"-b", image}), "ret == 1");
}

TEST_F(Hostile, LargestImageFillsGuestMemory) {
  // The trap first, and the last word of guest memory from the image's end.
  std::string image = sparse_image("largest.bin", IMAGE_MAX, "\xd6", "\x44\x33\x22\x11");
  RunResult r = run({image}, "x 4 0x7fffffc\nc\nq\n", 120);
  expect_clean_end(r);
  EXPECT_NE(r.out.find("0x07fffffc: 11223344 "), std::string::npos) << r.out.substr(0, 2000);
  EXPECT_NE(r.out.find("TRAP\33[0m at eip = 0x00100000"), std::string::npos);
}

TEST_F(Hostile, ImageOneByteTooLargeIsRefused) {
  std::string image = sparse_image("too-large.bin", IMAGE_MAX + 1, "\xd6", "\xd6");
  RunResult r = run({"-b", image});
  expect_fatal_stop(r, image);
  // Refused before any byte is read: no out-of-bound access.
  EXPECT_EQ(r.out.find("TRAP"), std::string::npos);
  EXPECT_EQ(r.err.find("out of bound"), std::string::npos);
}

TEST_F(Hostile, ImageOfPrefixesOnly) {
  // Each operand-size prefix nests the dispatch once more; a megabyte of them
  // must end in the invalid-opcode report, not in a host stack overflow.
  std::string image = path("prefixes.bin");
  std::ofstream(image) << std::string(1 << 20, '\x66');
  RunResult r = run({"-b", image});
  expect_clean_end(r);
  EXPECT_NE(r.out.find("invalid opcode(eip = 0x00100000): 66 66 66 66 66 66 66 66"),
            std::string::npos);
  EXPECT_NE(r.out.find("quix: ABORT\33[0m at eip = 0x00100008"), std::string::npos);
}

TEST_F(Hostile, MegabyteConsoleLines) {
  const size_t MiB = 1 << 20;
  std::string sum = "p 1";
  while (sum.size() < MiB) sum += "+1";
  std::string junk_word(MiB, 'z');
  std::string parens = "p " + std::string(MiB, '(');
  std::string spaces = std::string(MiB, ' ') + "p 7";
  RunResult r = run({}, sum + "\n" + junk_word + "\n" + parens + "\n" + spaces + "\nq\n", 240);
  expect_clean_end(r);
  long ones = (long)(sum.size() - 1) / 2;
  EXPECT_NE(r.out.find("$ = " + std::to_string(ones) + " = 0x"), std::string::npos);
  EXPECT_NE(r.out.find("Unknown command '" + junk_word + "'"), std::string::npos);
  EXPECT_NE(r.out.find("Exception caught: Parse error:memory exhausted"), std::string::npos);
  EXPECT_NE(r.out.find("$ = 7 = 0x7"), std::string::npos);
}

TEST_F(Hostile, BinaryBytesInLines) {
  // Every byte but NUL and the line end, as a command word and as the
  // argument of each command that parses one. Readline may treat control
  // bytes as editing keys; the console must survive whatever line results.
  std::string high, all;
  for (int c = 0x80; c <= 0xff; c++) high += (char)c;
  for (int c = 1; c <= 0xff; c++)
    if (c != '\n' && c != '\r' && c != 4) all += (char)c;
  std::string input = "p 4242\n" + high + "\n" + "p " + high + "\n" + "x 4 " + high + "\n" +
                      "x " + high + " 0\n" + "w " + high + "\n" + "d " + high + "\n" +
                      "info " + high + "\n" + all + "\n" + "p " + all + "\n" + "p 4343\nq\n";
  RunResult r = run({}, input);
  expect_clean_end(r);
  EXPECT_NE(r.out.find("$ = 4242 = 0x1092"), std::string::npos);
  // Which byte the lexer meets first depends on Readline's editing keys.
  EXPECT_GE(count(r.out, "Exception caught: lexer error around token: "), 2u);
  EXPECT_NE(r.out.find("Exception caught: stoul"), std::string::npos);
  EXPECT_NE(r.out.find("Exception caught: stoi"), std::string::npos);
  EXPECT_NE(r.out.find("$ = 4343 = 0x10f7"), std::string::npos) << r.out.substr(0, 3000);
}

TEST_F(Hostile, DumpSizes) {
  RunResult r = run({}, "x -1 0\nx -0 0\nx 18446744073709551615 0\nx 18446744073709551616 0\n"
                        "x 134217729 0\nx 1048576 0\nx 4 0x7fffffc\nq\n",
                    180);
  expect_clean_end(r);
  // Negative and huge sizes are refused, not run for ever.
  EXPECT_EQ(count(r.out, "Exception caught: x: size "), 3u) << r.out.substr(0, 2000);
  EXPECT_EQ(count(r.out, "Exception caught: stoul"), 1u);
  // -0 is a size of 0: only the empty line.
  EXPECT_NE(r.out.find("x -0 0\n\n(quix) "), std::string::npos);
  // 1 MiB from 0: 32768 lines of eight words.
  EXPECT_EQ(count(r.out, ": 00000000 00000000 00000000 00000000 00000000 00000000 00000000 "
                         "00000000 \n"),
            32768u);
  EXPECT_NE(r.out.find("\n0x07fffffc: 00000000 \n"), std::string::npos);
}

TEST_F(Hostile, DumpPastTheEndOfMemoryStops) {
  // The second word lies at 0x8000000: the bus's fatal stop, not a wild read.
  expect_fatal_stop(run({}, "x 8 0x7fffffc\n"), "physical address(0x08000000) is out of bound");
  expect_fatal_stop(run({}, "p *0xfffffffe\n"), "physical address(0xfffffffe) is out of bound");
}

TEST_F(Hostile, DeeplyNestedExpressions) {
  const int depth = 20000;
  std::string parens = std::string(depth, '(') + "1" + std::string(depth, ')');
  std::string input = "p " + parens + "\n" + "p " + std::string(depth, '-') + "1\n" + "p " +
                      std::string(depth, '*') + "0x100000\n" + "w " + parens + "\n" +
                      "x 4 " + parens + "\n" + "w 5\nq\n";
  RunResult r = run({}, input);
  expect_clean_end(r);
  EXPECT_EQ(count(r.out, "Exception caught: Parse error:memory exhausted"), 5u)
      << r.out.substr(0, 2000);
  // The failed watchpoint still used up its number.
  EXPECT_NE(r.out.find("Add watchpoint: watchpoint 2{expr=5, value=0x00000005}"),
            std::string::npos);
}

} // namespace
