// Start-up of both programs, end to end: the lines they print, the image
// loading and the stops on bad command lines and images.
#include "run_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string headless = QUIX_HEADLESS_PATH;
// Written as it appears in the program's messages; source_line puts QUIX_SOURCE_DIR in front to
// open it.
const std::string monitor_source = "src/monitor/monitor.cpp";

// Line number of the first line of a source file that contains `needle`.
int source_line(const std::string &file, const std::string &needle) {
  // Looking the number up in the source keeps the expected messages right when lines move. The
  // first match wins, so a needle must not occur earlier in the file.
  std::ifstream in(std::string(QUIX_SOURCE_DIR) + "/" + file);
  std::string line;
  for (int n = 1; std::getline(in, line); n++)
    if (line.find(needle) != std::string::npos) return n;
  // ASSERT and FAIL return without a value and cannot be used here. The -1 then goes into the
  // expected text, where it matches no real line number.
  ADD_FAILURE() << "no line with '" << needle << "' in " << file;
  return -1;
}

// Makes literal text usable inside a regular expression: "load_img()" becomes "load_img\(\)". In
// the replacement, $& stands for the matched character.
std::string escape(const std::string &text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

// The informational line of monitor.cpp whose statement contains `needle`.
std::string log_line(const std::string &function, const std::string &needle,
                     const std::string &message) {
  // Returns plain text, not a pattern. It can be compared directly, but has to pass through escape
  // before it joins a regular expression.
  return "\33[1;34m[" + monitor_source + "," + std::to_string(source_line(monitor_source, needle)) +
         "," + function + "] " + message + "\33[0m\n";
}

std::string bootstrap_line() { return "X-CPU bootstrap src/cpu/reg.cpp finished.\n"; }

// Everything that start-up prints after the image has been loaded.
std::string welcome_pattern() {
  // Only the build time and date are left open. The day may be padded with a space, as __DATE__
  // does for the 1st to the 9th.
  return escape(log_line("welcome", "Debug: ", "Debug: \33[1;32mOFF\33[0m")) +
         escape("\33[1;34m[" + monitor_source + "," +
                std::to_string(source_line(monitor_source, "Build time")) +
                ",welcome] Build time: ") +
         "[0-2][0-9]:[0-5][0-9]:[0-5][0-9], "
         "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] [0-9]{4}" +
         escape("\33[0m\n") + escape("Welcome to QUIX!\nFor help, type \"help\"\n");
}

std::string builtin_start_pattern() {
  return "^" + escape(bootstrap_line()) +
         escape(log_line("load_default_img", "No image is given",
                         "No image is given. Use the default build-in image.")) +
         welcome_pattern();
}

std::string image_start_pattern(const std::string &path) {
  return "^" + escape(bootstrap_line()) +
         escape(log_line("load_img", "The image is", "The image is " + path)) + welcome_pattern();
}

bool starts_with_match(const std::string &text, const std::string &pattern) {
  // The match must begin at the first character, but text may follow it, so output from the
  // running guest does not matter.
  return std::regex_search(text, std::regex(pattern), std::regex_constants::match_continuous);
}

// The report of a failed check in load_img or parse_args.
std::string assertion_line(const std::string &function, const std::string &needle,
                           const std::string &cond) {
  // The report starts with the bare program name, while the usage message shows the full path the
  // program was started with.
  return "quix-headless: " + monitor_source + ":" +
         std::to_string(source_line(monitor_source, needle)) + ": " + function + ": Assertion `" +
         cond + "' failed.\n";
}

std::string red(const std::string &message) { return "\33[1;31m" + message + "\33[0m\n"; }

// Reports a hang or a death by signal as such. EXPECT lets the caller go on to its own checks,
// which print the output.
void expect_orderly(const RunResult &r) {
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0);
}

// Gives each test a fresh directory and removes it with everything in it afterwards, also when the
// test has failed.
class StartUp : public testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it must be writable, and dir may be set
    // only after the call.
    char pattern[] = "/tmp/quix-startup-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string file(const std::string &name, const std::string &bytes) {
    std::string path = dir + "/" + name;
    // The temporary stream is destroyed at the end of this statement, so the bytes are in the file
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::string dir;
};

TEST_F(StartUp, BatchModeWithTheBuiltInImage) {
  RunResult r = run_program({headless, "-b"});
  expect_orderly(r);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(starts_with_match(r.out, builtin_start_pattern())) << r.out;
  EXPECT_EQ(r.out.find("(quix)"), std::string::npos) << "batch mode shows no prompt";
}

TEST_F(StartUp, ConsoleStartUpLines) {
  // The q command ends the console.
  RunResult r = run_program({headless}, {"q\n", 30, {}, ""});
  expect_orderly(r);
  EXPECT_TRUE(starts_with_match(r.out, builtin_start_pattern())) << r.out;
}

TEST_F(StartUp, DisplayProgramStartsTheSameWay) {
  // SDL's dummy video driver lets the display program run on a machine without a screen.
  RunResult r = run_program({QUIX_PATH, "-b"}, {"", 30, {{"SDL_VIDEODRIVER", "dummy"}}, ""});
  expect_orderly(r);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(starts_with_match(r.out, builtin_start_pattern())) << r.out;
}

TEST_F(StartUp, BadOptionsStopWithTheUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string diagnostic;
  };
  const Case cases[] = {
      {{"-x"}, "invalid option -- 'x'"},
      {{"-b", "-d"}, "option requires an argument -- 'd'"},
      {{"-l"}, "option requires an argument -- 'l'"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> argv = {headless};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult r = run_program(argv);
    expect_orderly(r);
    EXPECT_EQ(r.exit_code, 1);
    std::string want =
        red("Usage: " + headless + " [-b] [-l log_file] [img_file]") +
        assertion_line("void parse_args(int, char **)", "Usage: %s", "0");
    // The option parser's own diagnostic comes before the usage, so it is only searched for, while
    // the end of the output is compared exactly.
    EXPECT_NE(r.err.find(c.diagnostic), std::string::npos) << r.err;
    // Without this guard a shorter output would make the subtraction below wrap, and substr would
    // throw.
    ASSERT_GE(r.err.size(), want.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - want.size()), want) << c.args[0];
    // Arguments are parsed before any image is loaded, so no image line has been printed yet.
    EXPECT_EQ(r.out, bootstrap_line());
  }
}

TEST_F(StartUp, ImagesThatCannotBeOpened) {
  const std::string missing = dir + "/missing.bin";
  // The directory exists, unlike the missing file, but must be refused with the same report.
  for (const std::string &path : {missing, dir}) {
    RunResult r = run_program({headless, "-b", path});
    expect_orderly(r);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, red("Can not open '" + path + "'") +
                         assertion_line("long load_img()", "Can not open", "fp"));
    // Standard output, a pipe here, was flushed before the report.
    EXPECT_EQ(r.out, bootstrap_line());
  }
}

TEST_F(StartUp, EmptyImageFailsTheSingleRead) {
  std::string path = file("empty.bin", "");
  RunResult r = run_program({headless, "-b", path});
  expect_orderly(r);
  EXPECT_EQ(r.exit_code, 1);
  // The file opens, so the image line is printed, and the stop comes from the check on the read,
  // without a red message.
  EXPECT_EQ(r.err, assertion_line("long load_img()", "ret == 1", "ret == 1"));
  EXPECT_EQ(r.out, bootstrap_line() + log_line("load_img", "The image is", "The image is " + path));
}

TEST_F(StartUp, SecondImageNameIsIgnored) {
  std::string first = file("first.bin", "\xd6");
  // This file is never created, so a program that tried to load it would stop instead of starting
  // up.
  std::string second = dir + "/second.bin";
  RunResult r = run_program({headless, first, "-b", second}, {"", 20, {}, ""});
  expect_orderly(r);
  std::string ignored = log_line("parse_args", "too much argument",
                                 "too much argument '" + second + "', ignored");
  // Drops the leading ^ and the bootstrap line from the usual pattern, because the notice about
  // the ignored name is printed between that line and the image line.
  std::string pattern = "^" + escape(bootstrap_line()) + escape(ignored) +
                        image_start_pattern(first).substr(1 + escape(bootstrap_line()).size());
  EXPECT_TRUE(starts_with_match(r.out, pattern)) << r.out;
}

TEST_F(StartUp, LogFileIsNeitherOpenedNorCreated) {
  std::string absent = dir + "/absent.log";
  std::string present = file("present.log", "keep me");
  // Covers both a log file that does not exist and one that does; neither may be touched.
  RunResult r = run_program({headless, "-l", absent, "-b", "-l", present});
  expect_orderly(r);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(starts_with_match(r.out, builtin_start_pattern())) << r.out;
  EXPECT_FALSE(fs::exists(absent));
  std::ifstream in(present);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "keep me");
}

TEST_F(StartUp, ImageLargerThanGuestMemoryAboveTheBaseIsRefused) {
  // Guest memory of 128 MiB less the 1 MiB below the image base: 0x8000000 - 0x100000 = 0x7F00000,
  // or 133169152 bytes.
  const uintmax_t limit = 0x7F00000;
  std::string path = file("huge.bin", "\xd6");
  fs::resize_file(path, limit + 1); // sparse
  RunResult r = run_program({headless, "-b", path});
  expect_orderly(r);
  EXPECT_EQ(r.exit_code, 1);
  std::string message = "\33[1;31mThe image '" + path + "' is 133169153 bytes; at most 133169152 "
                        "bytes fit in guest memory\33[0m\n";
  // Only the start is compared exactly. The assertion line that follows is matched without its
  // condition or line number.
  EXPECT_EQ(r.err.substr(0, message.size()), message) << r.err;
  EXPECT_NE(r.err.find("load_img(): Assertion `"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, bootstrap_line() + log_line("load_img", "The image is", "The image is " + path));
}

TEST_F(StartUp, ImageOfExactlyTheLimitIsLoaded) {
  std::string path = file("limit.bin", "\xd6");
  // The largest size accepted, one byte less than in the test above. Its last byte lands on the
  // last byte of guest memory.
  fs::resize_file(path, 0x7F00000);
  RunResult r = run_program({headless, "-b", path}, {"", 60, {}, ""});
  expect_orderly(r);
  EXPECT_TRUE(starts_with_match(r.out, image_start_pattern(path))) << r.out << r.err;
}

// pmem is only touched where the image goes, so its pages stay unmapped:
// the bound is far below its 128 MiB and above what the program's own code
// and data take in the sanitizer build (both models' steps).
TEST(StartUpMemory, BatchRunStaysSmall) {
  // Forks by hand because wait4 gives the resource usage of just this child.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr))
      _exit(127);
    // The list needs a null of pointer type at its end, hence the cast. If execl returns at all it
    // has failed, and 127 reports that.
    execl(headless.c_str(), headless.c_str(), "-b", (char *)nullptr);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
  // WEXITSTATUS has a meaning only after a normal exit.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Linux gives ru_maxrss in KiB, so the bound is 32 MiB, a quarter of guest memory. A start-up
  // that cleared or filled all of pmem would exceed it.
  EXPECT_LT(usage.ru_maxrss, 32 * 1024) << "max RSS in KiB";
}

} // namespace
