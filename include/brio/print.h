// Print helpers: space-joined printing, brace-formatted printing, and a line
// end that flushes.
#ifndef QUIX_BRIO_PRINT_H
#define QUIX_BRIO_PRINT_H

#include "brio/format.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>

namespace brio {
namespace impl {

// Returns a reference to one program-wide flag, so assigning through the call turns the flush in
// endl off or on; it starts on.
inline bool &enable_endl_flush() {
  static bool instance = true;
  return instance;
}

// Carries a character array by value where it would otherwise decay.
template <std::size_t N> struct print_wrapper {
  // N counts the terminator: "abc" is carried as four chars.
  char text[N];

  // Stops at the first NUL, so an embedded one cuts the text short; an array without any is
  // written to its full N chars.
  friend std::ostream &operator<<(std::ostream &stream, const print_wrapper &wrapper) {
    // The literal's characters, without its terminator.
    return stream.write(wrapper.text, std::find(wrapper.text, wrapper.text + N, '\0') - wrapper.text);
  }
};

// Turns each argument into something print_values can take by value: a char array becomes a
// print_wrapper holding its own copy, while anything else decays as usual.
template <typename T> auto carry(T &&value) {
  using bare = std::remove_cv_t<std::remove_reference_t<T>>;
  if constexpr (std::is_array_v<bare> &&
                std::is_same_v<std::remove_cv_t<std::remove_extent_t<bare>>, char>) {
    print_wrapper<std::extent_v<bare>> wrapper;
    std::copy(value, value + std::extent_v<bare>, wrapper.text);
    return wrapper;
  } else {
    return std::decay_t<T>(std::forward<T>(value));
  }
}

// The comma fold runs left to right, and first turns false after the first value, so 1, "a", 2
// gives "1 a 2". An empty string still gets its separator.
template <typename... Args> void print_values(std::ostream &stream, Args... values) {
  [[maybe_unused]] bool first = true;
  ((stream << (first ? "" : " ") << values, first = false), ...);
}

template <typename T>
inline constexpr bool is_stream_v = std::is_base_of_v<std::ostream, std::remove_reference_t<T>>;

} // namespace impl

inline std::ostream &endl(std::ostream &stream) {
  stream.put('\n');
  // The flush follows the put, so the newline goes out with the line.
  if (impl::enable_endl_flush()) stream.flush();
  return stream;
}

template <typename... Args> void print(std::ostream &stream, Args &&...args) {
  impl::print_values(stream, impl::carry(std::forward<Args>(args))...);
}

template <typename... Args> void println(std::ostream &stream, Args &&...args) {
  print(stream, std::forward<Args>(args)...);
  stream << endl;
}

inline void println() { println(std::cout); }

// The constraint drops this overload when the first argument is a stream, including derived ones
// such as a string stream, leaving the call to the overload above.
template <typename First, typename... Args>
auto println(First &&first, Args &&...args) -> std::enable_if_t<!impl::is_stream_v<First>> {
  println(std::cout, std::forward<First>(first), std::forward<Args>(args)...);
}

// Formats completely before writing, so a failed format writes nothing.
template <typename... Args>
std::uint64_t printf(std::ostream &stream, const std::string &format, Args... args) {
  const std::string text = impl::format_string(format, std::move(args)...);
  stream << text;
  // Counts the chars of the formatted text, not what the stream accepted.
  return text.size();
}

template <typename... Args>
std::uint64_t printfln(std::ostream &stream, const std::string &format, Args... args) {
  std::uint64_t count = brio::printf(stream, format, std::move(args)...);
  stream << endl;
  // The extra one is the newline: "{}" with 42 returns 3.
  return count + 1;
}

template <typename... Args> std::uint64_t printfln(const std::string &format, Args... args) {
  return printfln(std::cout, format, std::move(args)...);
}

} // namespace brio

#endif
