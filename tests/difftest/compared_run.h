// Runs a guest program under -d, for the differential-testing tests.
#ifndef QUIX_TEST_COMPARED_RUN_H
#define QUIX_TEST_COMPARED_RUN_H

#include "references.h"
#include "run_program.h"

#include <string>
#include <vector>

// run_compared assembles the command line and hands it to run_program; the tests then search the
// captured output with has.
inline bool has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

inline RunResult run_compared(const std::string &program, const std::string &reference,
                              const std::string &image, const std::string &input = "",
                              const std::vector<std::string> &options_before = {}) {
  RunOptions options;
  options.timeout_seconds = 240;
  // quix's frame-buffer window without a window system.
  options.env = {{"SDL_VIDEODRIVER", "dummy"}};
  options.input = input;
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), options_before.begin(), options_before.end());
  argv.insert(argv.end(), {"-d", reference});
  // With no console input the guest runs in batch mode; otherwise -b is left out so that the
  // commands in input are read.
  if (input.empty()) argv.push_back("-b");
  argv.push_back(guest_image(image));
  return run_program(argv, options);
}

inline const char *const references[] = {QUIX_REF_PATH, UNICORN_REF_PATH};

// Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole string is returned.
inline std::string name_of(const std::string &path) { return path.substr(path.rfind('/') + 1); }

#endif
