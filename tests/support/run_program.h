// Runs a built program as a child process and captures what it does.
#ifndef QUIX_TEST_RUN_PROGRAM_H
#define QUIX_TEST_RUN_PROGRAM_H

#include <map>
#include <string>
#include <vector>

struct RunResult {
  std::string out;      // standard output
  std::string err;      // standard error
  int exit_code = -1;   // exit status, or -1 when killed by a signal
  int signal = 0;       // the signal that ended it, or 0
  bool timed_out = false;
};

struct RunOptions {
  std::string input;                          // written to standard input, then closed
  double timeout_seconds = 30;                // the child is killed after this
  std::map<std::string, std::string> env;     // added to the environment
  std::string cwd;                            // working directory, if not empty
};

RunResult run_program(const std::vector<std::string> &argv, const RunOptions &options = {});

// In a forked child: runs argv[0] with the arguments, or ends with status 127.
[[noreturn]] void exec_program(const std::vector<std::string> &argv);

// Path of a guest image built by the guest kit, e.g. guest_image("hello").
std::string guest_image(const std::string &name);

// Removes the ANSI colour sequences from a text.
std::string strip_ansi(const std::string &text);

#endif
