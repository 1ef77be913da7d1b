// A QUIX program started with -g 0, its port read from its output, and
// what it printed once it has ended.
#ifndef QUIX_TEST_STUB_SESSION_H
#define QUIX_TEST_STUB_SESSION_H

#include <string>
#include <vector>

class StubSession {
public:
  // program: QUIX_PATH or QUIX_HEADLESS_PATH; args after "-g 0".
  StubSession(const std::string &program, const std::vector<std::string> &args);
  ~StubSession();

  // The listening port, or 0 when the waiting line did not come.
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // Waits for the end; the exit status, or -1 when killed by a signal or not
  // ended in time (then killed).
  int wait_exit(double timeout_seconds = 30);
  std::string out() const;
  std::string err() const;

private:
  pid_t pid_ = -1;
  int port_ = 0;
  bool reaped_ = false;
  std::string out_path_, err_path_;
};

// gdb -batch -nx on `elf` connected to the port, the commands in order.
struct GdbResult {
  std::string out;
  int exit_code;
};
GdbResult run_gdb(const std::string &elf, int port, const std::vector<std::string> &commands,
                  double timeout_seconds = 60);

#endif
