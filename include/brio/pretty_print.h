// Container printer: "[a, b, c]" for any container whose elements can be
// written to a stream.
#ifndef QUIX_BRIO_PRETTY_PRINT_H
#define QUIX_BRIO_PRETTY_PRINT_H

#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace pretty_print {

template <typename T, typename = void> struct has_begin_end : std::false_type {};
template <typename T>
struct has_begin_end<T, std::void_t<typename T::const_iterator,
                                    decltype(std::declval<const T &>().begin()),
                                    decltype(std::declval<const T &>().end())>>
    : std::true_type {};

// Strings have begin and end too, but print as text.
template <typename T>
struct is_container
    : std::bool_constant<has_begin_end<T>::value && !std::is_convertible_v<T, std::string_view> &&
                         !std::is_base_of_v<std::string, T>> {};

template <typename T> inline constexpr bool is_container_v = is_container<T>::value;

template <typename TChar> struct delimiters_values {
  const TChar *prefix;
  const TChar *delimiter;
  const TChar *postfix;
};

template <typename T, typename TChar> struct delimiters;

template <typename T> struct delimiters<T, char> {
  static constexpr delimiters_values<char> values = {"[", ", ", "]"};
};

} // namespace pretty_print

// Declared ahead of the helper so that nested containers print too.
template <typename T, typename TChar, typename TCharTraits>
std::enable_if_t<pretty_print::is_container_v<T>, std::basic_ostream<TChar, TCharTraits> &>
operator<<(std::basic_ostream<TChar, TCharTraits> &stream, const T &container);

namespace pretty_print {

template <typename T, typename TChar = char, typename TCharTraits = std::char_traits<TChar>,
          typename TDelimiters = delimiters<T, TChar>>
struct print_container_helper {
  using ostream_type = std::basic_ostream<TChar, TCharTraits>;

  template <typename U> struct printer {
    static void print_body(const U &container, ostream_type &stream) {
      auto it = container.begin();
      const auto end = container.end();
      if (it == end) return;
      stream << *it;
      for (++it; it != end; ++it) stream << TDelimiters::values.delimiter << *it;
    }
  };

  explicit print_container_helper(const T &container) : container_(container) {}

  void operator()(ostream_type &stream) const {
    stream << TDelimiters::values.prefix;
    printer<T>::print_body(container_, stream);
    stream << TDelimiters::values.postfix;
  }

private:
  const T &container_;
};

} // namespace pretty_print

// In the global namespace so that unqualified insertions anywhere in the
// program, and those inside the formatter's templates, find it.
template <typename T, typename TChar, typename TCharTraits>
std::enable_if_t<pretty_print::is_container_v<T>, std::basic_ostream<TChar, TCharTraits> &>
operator<<(std::basic_ostream<TChar, TCharTraits> &stream, const T &container) {
  const pretty_print::print_container_helper<T, TChar, TCharTraits> helper{container};
  helper(stream);
  return stream;
}

#endif
