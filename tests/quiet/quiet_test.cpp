// Quiet mode (-q): standard output carries the guest's serial bytes alone,
// QUIX's own lines go to standard error, without colour where it is no
// terminal. And the end on SIGTERM and SIGHUP, in every mode: the guest's
// last partial line is written first.
#include "run_program.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string headless = QUIX_HEADLESS_PATH;
const std::string display = QUIX_PATH;
const std::string bootstrap = "X-CPU bootstrap src/cpu/reg.cpp finished.\n";

bool has_escape(const std::string &text) { return text.find('\33') != std::string::npos; }

// `text` without the first occurrence of `part`, which must be in it.
std::string without(const std::string &text, const std::string &part) {
  size_t at = text.find(part);
  EXPECT_NE(at, std::string::npos) << "no '" << part << "' in\n" << text;
  if (at == std::string::npos) return text;
  return text.substr(0, at) + text.substr(at + part.size());
}

// A raw image that prints "x" and then runs an invalid opcode (ud2).
std::string invalid_opcode_image() {
  static const std::string path = [] {
    std::string p = std::string(QUIX_BINARY_DIR) + "/tests/quiet/invalid-" +
                    std::to_string(getpid()) + ".bin";
    const unsigned char bytes[] = {
        0xb0, 'x',              // mov al, 'x'
        0x66, 0xba, 0xf8, 0x03, // mov dx, 0x3f8
        0xee,                   // out dx, al
        0x0f, 0x0b,             // ud2
    };
    std::ofstream(p, std::ios::binary).write((const char *)bytes, sizeof bytes);
    return p;
  }();
  return path;
}

// A child with standard input from a pipe, standard output on a pipe and
// standard error on a pipe or on a terminal. NO_COLOR is unset unless given.
class Child {
public:
  Child(const std::vector<std::string> &argv, const std::string &input,
        const std::vector<std::pair<std::string, std::string>> &env = {}, bool err_on_terminal = false) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe");
    if (err_on_terminal ? openpty(&err[0], &err[1], nullptr, nullptr, nullptr) != 0 : pipe2(err, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      unsetenv("NO_COLOR");
      setenv("SDL_VIDEODRIVER", "dummy", 1);
      for (auto &[name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      exec_program(argv);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (write(in[1], input.data(), input.size()) != (ssize_t)input.size()) ADD_FAILURE() << "input";
    in_ = in[1]; // stays open: the console waits for more
    out_ = out[0];
    err_ = err[0];
  }

  ~Child() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {in_, out_, err_})
      if (fd >= 0) close(fd);
  }

  // Reads until `pattern` matches what came on either stream (true), the
  // streams end or the time is up (false).
  bool read_until(const std::regex &pattern, double seconds = 30) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds((long)(seconds * 1000));
    while (!std::regex_search(out + err, pattern)) {
      if (!read_some(deadline)) return false;
    }
    return true;
  }

  // Reads for a while.
  void read_for(double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds((long)(seconds * 1000));
    while (read_some(deadline)) {
    }
  }

  void signal(int sig) { kill(pid_, sig); }

  // Reads both streams to their end and returns the wait status.
  int finish(double seconds = 30) {
    close(in_);
    in_ = -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds((long)(seconds * 1000));
    while (out_ >= 0 || err_ >= 0) {
      if (!read_some(deadline)) break;
    }
    if (out_ >= 0 || err_ >= 0) kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return status;
  }

  std::string out, err;

private:
  // One poll and the reads it allows; false when both streams have ended
  // or the deadline has passed.
  bool read_some(std::chrono::steady_clock::time_point deadline) {
    long left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0 || (out_ < 0 && err_ < 0)) return false;
    pollfd fds[2];
    int n = 0;
    if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
    if (err_ >= 0) fds[n++] = {err_, POLLIN, 0};
    if (poll(fds, n, (int)left) <= 0) return true;
    for (int i = 0; i < n; i++) {
      if (!fds[i].revents) continue;
      char buf[4096];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      bool is_out = fds[i].fd == out_;
      // A terminal's end reads as EIO once the child is gone.
      if (got <= 0 && !(got < 0 && errno == EINTR)) {
        close(fds[i].fd);
        (is_out ? out_ : err_) = -1;
      } else if (got > 0) {
        (is_out ? out : err).append(buf, (size_t)got);
      }
    }
    return true;
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  bool reaped_ = false;
};

struct GuestCase {
  const char *name;
  std::vector<std::string> image; // empty: the built-in image
  std::string guest_bytes;        // what the guest writes to the serial port
};

// Under -q standard output is exactly the guest's bytes, and standard error
// (a pipe) holds QUIX's lines and reports of the plain run, in their order,
// without colour. The guest's own escape sequences reach standard output
// untouched.
TEST(QuietMode, GuestBytesAloneOnStandardOutput) {
  const std::vector<GuestCase> cases = {
      {"good trap", {guest_image("hello")}, "Hello, QUIX!\n"},
      {"the guest's own colour, a last partial line",
       {guest_image("serial_bytes")},
       "Hello, QUIX!\n\33[1;31mthe guest's colour\33[0m [not QUIX's]\nno line feed"},
      {"invalid opcode", {invalid_opcode_image()}, "x"},
      {"fatal stop", {guest_image("dev_serial_read")}, "before\n"},
      {"built-in image", {}, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> plain_args = {headless, "-b"}, quiet_args = {headless, "-q", "-b"};
    plain_args.insert(plain_args.end(), c.image.begin(), c.image.end());
    quiet_args.insert(quiet_args.end(), c.image.begin(), c.image.end());
    RunResult plain = run_program(plain_args);
    RunResult quiet = run_program(quiet_args);
    EXPECT_EQ(quiet.out, c.guest_bytes);
    EXPECT_FALSE(has_escape(quiet.err)) << quiet.err;
    EXPECT_EQ(quiet.err, strip_ansi(without(plain.out, c.guest_bytes)) + strip_ansi(plain.err));
    EXPECT_EQ(quiet.err.substr(0, bootstrap.size()), bootstrap);
    EXPECT_EQ(quiet.exit_code, plain.exit_code);
    EXPECT_EQ(quiet.signal, 0);
  }
}

// -q is found as the option parser finds it: the argument of -l is no flag,
// and a bad command line stops with the usage text, every line on stderr.
TEST(QuietMode, FoundAsTheOptionsAreParsed) {
  RunResult log_named_q = run_program({headless, "-l", "-q", "-b", guest_image("hello")});
  RunResult plain = run_program({headless, "-b", guest_image("hello")});
  EXPECT_EQ(log_named_q.out, plain.out);
  EXPECT_EQ(log_named_q.err, "");

  for (const std::vector<std::string> &args :
       {std::vector<std::string>{headless, "-q", "-x"}, std::vector<std::string>{headless, "-x", "-bq"}}) {
    RunResult r = run_program(args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, bootstrap.size()), bootstrap) << r.err;
    EXPECT_NE(r.err.find("Usage: " + headless + " [-b] [-l log_file] [img_file]\n"), std::string::npos)
        << r.err;
    EXPECT_FALSE(has_escape(r.err)) << r.err;
    EXPECT_EQ(r.exit_code, 1);
  }
}

// The console under -q talks on standard error: prompt, echo and results
// are the plain run's, and the guest has standard output to itself.
TEST(QuietMode, ConsoleOnStandardError) {
  const std::string commands = "p 1+2\nc\nx 8 0x100000\nq\n"; // no register: they differ per run
  RunOptions input;
  input.input = commands;
  RunResult plain = run_program({headless, guest_image("hello")}, input);
  RunResult quiet = run_program({headless, "-q", guest_image("hello")}, input);
  EXPECT_EQ(quiet.out, "Hello, QUIX!\n");
  EXPECT_NE(quiet.err.find("(quix) p 1+2\n$ = 3 = 0x3\n"), std::string::npos) << quiet.err;
  EXPECT_EQ(quiet.err, strip_ansi(without(plain.out, "Hello, QUIX!\n")));
  EXPECT_EQ(quiet.exit_code, 0);
}

// On a terminal QUIX's lines keep their colour under -q unless NO_COLOR is
// set and not empty; without -q NO_COLOR changes nothing.
TEST(QuietMode, ColourOnATerminalUnlessNoColor) {
  struct Case {
    const char *name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    bool coloured;
  };
  const std::vector<Case> cases = {
      {"-q", {headless, "-q", "-b", guest_image("hello")}, {}, true},
      {"-q, NO_COLOR=1", {headless, "-q", "-b", guest_image("hello")}, {{"NO_COLOR", "1"}}, false},
      {"-q, NO_COLOR empty", {headless, "-q", "-b", guest_image("hello")}, {{"NO_COLOR", ""}}, true},
      {"plain, NO_COLOR=1", {headless, "-b", guest_image("hello")}, {{"NO_COLOR", "1"}}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Child child(c.args, "", c.env, true);
    int status = child.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    bool quiet = c.args[1] == "-q";
    const std::string &lines = quiet ? child.err : child.out;
    EXPECT_NE(lines.find("quix: HIT GOOD TRAP"), std::string::npos) << lines;
    EXPECT_EQ(has_escape(lines), c.coloured) << lines;
    if (quiet) {
      EXPECT_EQ(child.out, "Hello, QUIX!\n");
    }
  }
}

// Connects to the stub and resumes the guest with a bare continue packet.
void gdb_continue(const std::string &text) {
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, std::regex("waiting for gdb on 127\\.0\\.0\\.1:([0-9]+)")));
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons((uint16_t)std::stoi(m[1]));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, (sockaddr *)&addr, sizeof addr), 0);
  const char packet[] = "$c#63";
  ASSERT_EQ(send(fd, packet, sizeof packet - 1, 0), (ssize_t)(sizeof packet - 1));
  // Left open for the rest of the process: closing it would end the session.
}

// SIGTERM or SIGHUP while the guest spins after part of a line: that part
// is written, and the process ends by the signal, as it did before.
TEST(EndOnSignal, PendingGuestOutputIsWritten) {
  struct Case {
    const char *name;
    std::vector<std::string> args;
    std::string input;
    int sig;
  };
  const std::string image = guest_image("partial_spin");
  const std::vector<Case> cases = {
      {"batch, SIGTERM", {headless, "-b", image}, "", SIGTERM},
      {"batch, SIGHUP", {headless, "-b", image}, "", SIGHUP},
      {"quiet batch, SIGTERM", {headless, "-q", "-b", image}, "", SIGTERM},
      {"console, SIGTERM", {headless, image}, "c\n", SIGTERM},
      {"quiet console, SIGHUP", {headless, "-q", image}, "c\n", SIGHUP},
      {"display program, SIGTERM", {display, "-b", image}, "", SIGTERM},
      {"gdb, SIGTERM", {headless, "-g", "0", image}, "", SIGTERM},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Child child(c.args, c.input);
    bool gdb = c.args[1] == "-g";
    ASSERT_TRUE(child.read_until(std::regex(gdb ? "waiting for gdb on [^\n]*\n" : "Build time: [^\n]*\n")))
        << child.out << child.err;
    if (gdb) gdb_continue(child.out);
    // The guest prints within microseconds of starting; its bytes sit in
    // the output buffer, unseen, until something flushes them.
    child.read_for(0.5);
    EXPECT_EQ(child.out.find("partial line"), std::string::npos);
    child.signal(c.sig);
    int status = child.finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status;
    bool quiet = c.args[1] == "-q";
    if (quiet) {
      EXPECT_EQ(child.out, "partial line");
    } else {
      ASSERT_GE(child.out.size(), 12u) << child.out;
      EXPECT_EQ(child.out.substr(child.out.size() - 12), "partial line") << child.out;
    }
  }
}

// A signal the parent had ignored (as nohup does with SIGHUP) stays ignored.
TEST(EndOnSignal, IgnoredSignalStaysIgnored) {
  struct sigaction ignore = {}, old;
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGHUP, &ignore, &old);
  Child child({headless, "-b", guest_image("partial_spin")}, "");
  sigaction(SIGHUP, &old, nullptr);
  ASSERT_TRUE(child.read_until(std::regex("Build time: [^\n]*\n")));
  child.signal(SIGHUP);
  child.read_for(0.5);
  child.signal(SIGTERM);
  int status = child.finish();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  ASSERT_GE(child.out.size(), 12u) << child.out;
  EXPECT_EQ(child.out.substr(child.out.size() - 12), "partial line");
}

// SIGTERM at the console's prompt on a terminal: the terminal is back in
// the mode QUIX found it in (Readline had turned off line editing by the
// terminal and echo), and the signal ends QUIX.
TEST(EndOnSignal, ConsoleTerminalIsRestored) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before;
  ASSERT_EQ(tcgetattr(master, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    for (int fd = 0; fd < 3; fd++) dup2(slave, fd);
    close(master);
    setenv("TERM", "xterm", 1);
    exec_program({headless, guest_image("hello")});
  }
  close(slave);
  std::string seen;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  termios at_prompt = before;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buf[4096];
      ssize_t got = read(master, buf, sizeof buf);
      if (got <= 0) break;
      seen.append(buf, (size_t)got);
    }
    // Readline sets the mode before it prints the prompt.
    if (seen.find("(quix) ") != std::string::npos && tcgetattr(master, &at_prompt) == 0 &&
        !(at_prompt.c_lflag & ICANON))
      break;
  }
  EXPECT_FALSE(at_prompt.c_lflag & ICANON) << seen;
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  termios after;
  ASSERT_EQ(tcgetattr(master, &after), 0);
  close(master);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO), before.c_lflag & (ICANON | ECHO));
}

} // namespace
