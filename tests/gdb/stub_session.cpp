/*
 * Starts a QUIX program as a child process whose output goes to files, learns from that output
 * which port its gdb stub listens on, and runs gdb against such a port. The constructor polls the
 * output file until the waiting line shows up, the child ends or 20 seconds pass; a test then
 * hands the port to run_gdb and collects the child with wait_exit. reaped_ records that the child
 * has been collected, so that neither wait_exit nor the destructor waits for it again.
 */
#include "stub_session.h"

#include "run_program.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

static std::string slurp(const std::string &path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

StubSession::StubSession(const std::string &program, const std::vector<std::string> &args) {
  static int serial = 0;
  // The process id and the serial keep the files of parallel test runs and of several sessions in
  // one run apart.
  std::string base = std::string(QUIX_BINARY_DIR) + "/tests/gdb/session-" +
                     std::to_string(getpid()) + "-" + std::to_string(serial++);
  out_path_ = base + ".out";
  err_path_ = base + ".err";
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    int out = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::vector<char *> argv{const_cast<char *>(program.c_str()), const_cast<char *>("-g"),
                             const_cast<char *>("0")};
    for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // _exit skips the exit handlers and stdio buffers copied from the test process, which exit
    // would run and flush a second time.
    _exit(127);
  }
  // The newline is part of the match, so a line read half written, say 123 of port 12345, is not
  // taken for the whole number.
  static const std::regex waiting("quix: waiting for gdb on 127\\.0\\.0\\.1:([0-9]+)\n");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::smatch m;
    std::string text = slurp(out_path_);
    if (std::regex_search(text, m, waiting)) {
      port_ = std::stoi(m[1]);
      return;
    }
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      reaped_ = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

StubSession::~StubSession() {
  // Once the child is reaped its process id may belong to another process, which the kill would
  // then hit.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  unlink(out_path_.c_str());
  unlink(err_path_.c_str());
}

int StubSession::wait_exit(double timeout_seconds) {
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds((long)(timeout_seconds * 1000));
  while (!reaped_) {
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      reaped_ = true;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

std::string StubSession::out() const { return strip_ansi(slurp(out_path_)); }
std::string StubSession::err() const { return slurp(err_path_); }

GdbResult run_gdb(const std::string &elf, int port, const std::vector<std::string> &commands,
                  double timeout_seconds) {
  std::vector<std::string> argv{QUIX_GDB, "-batch", "-nx", elf, "-ex",
                                "target remote 127.0.0.1:" + std::to_string(port)};
  for (auto &c : commands) {
    argv.push_back("-ex");
    argv.push_back(c);
  }
  RunResult r = run_program(argv, {"", timeout_seconds, {}, ""});
  return {r.out + r.err, r.timed_out ? -2 : r.exit_code};
}
