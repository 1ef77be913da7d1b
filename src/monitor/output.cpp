// Quiet mode. QUIX prints through stdout in many places (the log lines, the
// reports, the console, Readline), so under -q the stdout and stderr
// variables, and std::cout's buffer, are pointed at streams of our own that
// write to standard error; the guest keeps the original stdout object on
// file descriptor 1. Those streams drop the colour sequences when standard
// error is no terminal or NO_COLOR is set.
#include "monitor/output.h"

#include "common.h"

#include <cerrno>
#include <cstdlib>
#include <ext/stdio_sync_filebuf.h>
#include <iostream>
#include <unistd.h>

namespace {

FILE *guest_stream = nullptr;

// A stream onto standard error; without colour it removes every SGR
// sequence (ESC '[' digits and semicolons 'm'), even one split over writes.
struct ErrorSink {
  bool colour;
  char held[16]; // a sequence not yet complete
  size_t held_len;
};

bool write_all(const char *data, size_t n) {
  while (n > 0) {
    ssize_t w = write(STDERR_FILENO, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= (size_t)w;
  }
  return true;
}

ssize_t sink_write(void *cookie, const char *buf, size_t size) {
  auto *sink = static_cast<ErrorSink *>(cookie);
  if (sink->colour) return write_all(buf, size) ? (ssize_t)size : -1;
  char out[4096 + sizeof sink->held];
  size_t len = 0;
  auto flush_out = [&] {
    bool ok = write_all(out, len);
    len = 0;
    return ok;
  };
  for (size_t i = 0; i < size; i++) {
    if (len + sizeof sink->held + 1 > sizeof out && !flush_out()) return -1;
    char c = buf[i];
    size_t &h = sink->held_len;
    if (h == 0) {
      if (c == '\33') sink->held[h++] = c;
      else out[len++] = c;
    } else if (h == 1 ? c == '[' : ((c >= '0' && c <= '9') || c == ';') && h < sizeof sink->held) {
      sink->held[h++] = c;
    } else if (h > 1 && c == 'm') {
      h = 0; // a whole colour sequence: dropped
    } else {
      // Not a colour sequence after all: it goes out as it came.
      for (size_t k = 0; k < h; k++) out[len++] = sink->held[k];
      h = 0;
      i--; // this byte again, from the plain state (i wraps below 0 and back)
    }
  }
  return flush_out() ? (ssize_t)size : -1;
}

FILE *open_error_stream(bool colour, int buffering) {
  static ErrorSink sinks[2];
  static int used = 0;
  ErrorSink *sink = &sinks[used++];
  *sink = {colour, {}, 0};
  cookie_io_functions_t io = {};
  io.write = sink_write;
  FILE *f = fopencookie(sink, "w", io);
  if (f != nullptr) setvbuf(f, nullptr, buffering, BUFSIZ);
  return f;
}

} // namespace

void output_init(bool quiet) {
  guest_stream = stdout;
  if (!quiet) return;
  const char *no_color = std::getenv("NO_COLOR");
  bool colour = isatty(STDERR_FILENO) && (no_color == nullptr || *no_color == '\0');
  // Line-buffered as a terminal's stdout is, so that QUIX's lines and the
  // stop reports on stderr keep their order.
  FILE *lines = open_error_stream(colour, _IOLBF);
  FILE *errors = open_error_stream(colour, _IONBF);
  Assert(lines != nullptr && errors != nullptr, "Can not open the streams of quiet mode");
  stdout = lines;
  stderr = errors;
  // Never destroyed: the streams flush them at exit, after every static
  // destructor has run.
  auto *cout_buffer = new __gnu_cxx::stdio_sync_filebuf<char>(lines);
  auto *cerr_buffer = new __gnu_cxx::stdio_sync_filebuf<char>(errors);
  std::cout.rdbuf(cout_buffer);
  std::cerr.rdbuf(cerr_buffer);
  std::clog.rdbuf(cerr_buffer);
}

FILE *guest_output() { return guest_stream != nullptr ? guest_stream : stdout; }
