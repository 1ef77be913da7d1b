// brio::string: the standard string with split, strip and brace formatting.
#ifndef QUIX_BRIO_STRING_H
#define QUIX_BRIO_STRING_H

#include "brio/format.h"

#include <string>
#include <utility>
#include <vector>

namespace brio {

class string : public std::string {
public:
  using std::string::string;
  string() = default;
  string(const std::string &text) : std::string(text) {}
  string(std::string &&text) : std::string(std::move(text)) {}

  // Empty fields are kept: the result has one field more than there are
  // delimiters.
  std::vector<string> split(const char &delimiter) const {
    std::vector<string> fields;
    size_type start = 0;
    for (size_type p = find(delimiter, start); p != npos; p = find(delimiter, start)) {
      fields.emplace_back(substr(start, p - start));
      start = p + 1;
    }
    fields.emplace_back(substr(start));
    return fields;
  }

  string &strip() {
    static constexpr const char *blanks = " \t\r\n";
    size_type first = find_first_not_of(blanks);
    if (first == npos) {
      clear();
      return *this;
    }
    erase(find_last_not_of(blanks) + 1);
    erase(0, first);
    return *this;
  }

  template <typename... Args> string &format(Args... args) {
    std::string result = impl::format_string(*this, std::move(args)...);
    std::string::operator=(std::move(result));
    return *this;
  }
};

} // namespace brio

#endif
