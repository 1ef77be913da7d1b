// Any format text and argument list through brio's formatter, checked
// against a plain model of the placeholder rules: the same text, or the same
// std::out_of_range message, and nothing written by a failed print. The
// format text also goes through split and strip.
#include "fuzz_support.h"

#include "brio/brio.h"

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// "{}" preceded by a backslash is literal text and uses no argument.
std::string unescape(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text.compare(i, 3, "\\{}") == 0) {
      out += "{}";
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Result text, or the exception message prefixed with '!'.
std::string model_format(const std::string &format, const std::vector<std::string> &args) {
  std::string result;
  size_t literal = 0, used = 0, pos = 0;
  for (;;) {
    size_t p = format.find("{}", pos);
    if (p == std::string::npos) break;
    if (p > 0 && format[p - 1] == '\\') {
      pos = p + 2;
      continue;
    }
    if (used == args.size())
      return "!format_string: not enough arguments for format string `" + format +
             "`. Expecting at least " + std::to_string(used + 1) + ", got " +
             std::to_string(args.size());
    result += unescape(format.substr(literal, p - literal)) + args[used++];
    literal = pos = p + 2;
  }
  if (used < args.size())
    return "!format_string: too many arguments for format string `" + format + "`. Expecting " +
           std::to_string(used) + ", got " + std::to_string(args.size());
  return result + unescape(format.substr(literal));
}

template <typename... Args> std::string run_format(const std::string &format, Args... args) {
  std::string result;
  bool ok = true;
  try {
    result = brio::impl::format_string(format, args...);
  } catch (const std::out_of_range &e) {
    result = std::string("!") + e.what();
    ok = false;
  }
  // A print either writes the whole text or, when formatting fails, nothing.
  std::ostringstream stream;
  try {
    uint64_t n = brio::printfln(stream, format, args...);
    if (!ok || n != stream.str().size() || stream.str() != result + "\n")
      fuzz_finding("printfln wrote \"%s\" (%lu) for \"%s\"", stream.str().c_str(),
                   (unsigned long)n, result.c_str());
  } catch (const std::out_of_range &) {
    if (!stream.str().empty()) fuzz_finding("failed printfln wrote \"%s\"", stream.str().c_str());
  }
  brio::string self(format);
  try {
    self.format(args...);
    if (!ok || self != result) fuzz_finding("string::format differs from format_string");
  } catch (const std::out_of_range &) {
    if (ok) fuzz_finding("string::format failed alone");
  }
  return result;
}

void check(const std::string &got, const std::string &want) {
  if (got != want) fuzz_finding("format gave \"%s\", expected \"%s\"", got.c_str(), want.c_str());
}

void check_split_strip(const std::string &text, char delimiter) {
  auto fields = brio::string(text).split(delimiter);
  std::string joined;
  for (size_t i = 0; i < fields.size(); i++) {
    if (i) joined += delimiter;
    if (fields[i].find(delimiter) != std::string::npos) fuzz_finding("field holds the delimiter");
    joined += fields[i];
  }
  size_t delimiters = 0;
  for (char c : text) delimiters += c == delimiter;
  if (joined != text || fields.size() != delimiters + 1) fuzz_finding("split lost text");

  brio::string stripped(text);
  stripped.strip();
  const char *blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  std::string want = first == std::string::npos
                         ? std::string()
                         : text.substr(first, text.find_last_not_of(blanks) - first + 1);
  if (stripped != want) fuzz_finding("strip gave \"%s\"", stripped.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  // Byte 0 picks the argument kinds; the rest is the format text and up to
  // four arguments, separated by NUL bytes.
  uint8_t selector = data[0];
  std::vector<std::string> fields;
  std::string current;
  for (size_t i = 1; i < size; i++) {
    if (data[i] == 0 && fields.size() < 4) {
      fields.push_back(current);
      current.clear();
    } else {
      current += (char)data[i];
    }
  }
  fields.push_back(current);
  const std::string format = fields[0];
  std::vector<std::string> args(fields.begin() + 1, fields.end());

  check_split_strip(format, (char)(selector >> 3));

  if ((selector & 7) == 7 && args.size() == 4) {
    // Mixed types: integers in plain decimal, bool as 1 or 0.
    long number = (long)std::hash<std::string>{}(args[0]);
    bool flag = !args[1].empty();
    unsigned word = (unsigned)args[2].size() * 0x9e3779b9u;
    check(run_format(format, number, flag, word, args[3]),
          model_format(format, {std::to_string(number), flag ? "1" : "0", std::to_string(word),
                                args[3]}));
    return 0;
  }
  switch (args.size()) {
  case 0: check(run_format(format), model_format(format, args)); break;
  case 1: check(run_format(format, args[0]), model_format(format, args)); break;
  case 2: check(run_format(format, args[0], args[1]), model_format(format, args)); break;
  case 3:
    check(run_format(format, args[0], args[1], args[2]), model_format(format, args));
    break;
  default:
    check(run_format(format, args[0], args[1], args[2], args[3]), model_format(format, args));
    break;
  }
  return 0;
}
