// Any console input, one command line per text line, through the command
// table with the small start-up image loaded. Each line ends in output or an
// "Exception caught:" line; a run of the guest or a memory read may end in a
// fatal stop that the machine makes on unsupported input.
#include "fuzz_support.h"

#include "memory/memory.h"
#include "monitor/expr.h"
#include "monitor/ui.h"
#include "monitor/watchpoint.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr size_t MAX_LINES = 16;
// Dumps of up to all of guest memory are allowed and tested end to end, but
// would make single inputs take long here.
constexpr unsigned long long MAX_DUMP = 1 << 16;

bool is_large_dump(const std::string &line) {
  size_t word = line.find_first_not_of(' ');
  if (word == std::string::npos || line.compare(word, 2, "x ") != 0) return false;
  const char *size = line.c_str() + word + 2;
  while (*size == ' ' || *size == '\t' || *size == '\r' || *size == '\n') size++;
  // The command reads the size as stoul does: sign allowed, so -1 is huge.
  return std::strtoull(size, nullptr, 10) > MAX_DUMP;
}

} // namespace

// Linked in place of the console's event discard (see CMakeLists.txt).
extern "C" void __wrap__Z21sdl_clear_event_queuev() {}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_install_fatal_hook();
  fuzz_init_port_devices();
  init_regex();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_reset_machine();
  std::memcpy(pmem + IMAGE_BASE, fuzz_builtin_image, sizeof(fuzz_builtin_image));
  watchpoints.clear();
  max_watchpoint_id = 0;

  std::string input(reinterpret_cast<const char *>(data), size);
  size_t start = 0;
  for (size_t n = 0; n < MAX_LINES && start <= input.size(); n++) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    // readline hands over NUL-terminated lines.
    std::string line(input.c_str() + start);
    if (line.size() > end - start) line.resize(end - start);
    start = end + 1;
    if (is_large_dump(line)) continue;

    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    try {
      if (ui_execute_line(buffer.data()) < 0) break;
    } catch (const FatalStop &) {
      if (!fatal_is_guest_stop()) fuzz_finding("fatal stop on an internal check");
      break;
    } catch (const std::exception &e) {
      // The 16-bit call and return throw out of a run; the console prints them.
      fuzz_finding("exception escaped the command loop: %s", e.what());
    }
  }
  return 0;
}
