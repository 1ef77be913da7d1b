// Expected texts of the emulator's fatal stops, as death-test patterns.
#ifndef QUIX_TEST_DEVICE_ASSERTION_H
#define QUIX_TEST_DEVICE_ASSERTION_H

#include <string>

inline std::string regex_escape(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

// "<file>:<line>: <function>: Assertion `<cond>' failed."
inline std::string assertion_re(const std::string &file, const std::string &function,
                                const std::string &cond) {
  return regex_escape(file) + ":[0-9]+: " + regex_escape(function) + ": Assertion `" +
         regex_escape(cond) + "' failed\\.";
}

#endif
