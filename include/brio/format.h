// The brace formatter: "{}" placeholders filled from arguments of any type
// that can be written to a stream; "\{}" is a literal "{}".
#ifndef QUIX_BRIO_FORMAT_H
#define QUIX_BRIO_FORMAT_H

#include "brio/pretty_print.h"

#include <array>
#include <cstddef>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace brio {
namespace impl {

// A fresh stream per argument: no base, width or fill leaks between them.
template <typename T> std::string to_string_by_sstream(T value) {
  std::ostringstream stream;
  stream << value;
  return stream.str();
}

// Appends text[begin, end) with every "\{}" turned into "{}".
inline void append_unescaped(std::string &out, const std::string &text, std::size_t begin,
                             std::size_t end) {
  std::size_t pos = begin;
  for (std::size_t esc = text.find("\\{}", pos); esc != std::string::npos && esc + 3 <= end;
       esc = text.find("\\{}", pos)) {
    out.append(text, pos, esc - pos);
    out += "{}";
    pos = esc + 3;
  }
  out.append(text, pos, end - pos);
}

inline std::string fill_placeholders(const std::string &format, const std::string *texts,
                                     std::size_t count) {
  std::string result;
  std::size_t literal_start = 0;
  std::size_t used = 0;
  std::size_t pos = 0;
  for (std::size_t p = format.find("{}", pos); p != std::string::npos; p = format.find("{}", pos)) {
    pos = p + 2;
    if (p > 0 && format[p - 1] == '\\') continue;
    if (used == count)
      throw std::out_of_range("format_string: not enough arguments for format string `" + format +
                              "`. Expecting at least " + std::to_string(used + 1) + ", got " +
                              std::to_string(count));
    append_unescaped(result, format, literal_start, p);
    result += texts[used++];
    literal_start = pos;
  }
  if (used < count)
    throw std::out_of_range("format_string: too many arguments for format string `" + format +
                            "`. Expecting " + std::to_string(used) + ", got " +
                            std::to_string(count));
  append_unescaped(result, format, literal_start, format.size());
  return result;
}

template <typename... Args>
std::string _format_string_helper(const std::string &format, Args... args) {
  // Every argument is converted, first to last, before the scan.
  const std::array<std::string, sizeof...(Args)> texts{to_string_by_sstream(std::move(args))...};
  return fill_placeholders(format, texts.data(), texts.size());
}

template <typename... Args> std::string format_string(const std::string &format, Args... args) {
  return _format_string_helper(format, std::move(args)...);
}

} // namespace impl
} // namespace brio

#endif
