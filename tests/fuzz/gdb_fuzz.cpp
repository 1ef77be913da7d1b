// Any bytes from a gdb client, through the packet reader and the dispatcher,
// with the built-in image loaded. Replies must frame back to themselves; a
// resume runs the guest a few thousand instructions, where only the stops
// the machine makes on unsupported guest input may end it. Memory packets
// never reach the bus's fatal stop.
#include "fuzz_support.h"

#include "memory/memory.h"
#include "monitor/gdb.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

constexpr uint64_t RUN_CHUNK = 2048;
constexpr size_t MAX_RESUMES = 8;

// A resume runs one chunk, then counts as interrupted.
bool interrupt_now() { return true; }

void check_frame(const std::string &payload) {
  GdbPacketReader reader;
  std::string framed = gdb_frame(payload);
  GdbPacketReader::Event last = GdbPacketReader::NONE;
  for (char c : framed) last = reader.feed((uint8_t)c);
  if (last != GdbPacketReader::PACKET || reader.payload() != payload)
    fuzz_finding("reply of %zu bytes does not frame back to itself", payload.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_install_fatal_hook();
  fuzz_init_port_devices();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_reset_machine();
  std::memcpy(pmem + IMAGE_BASE, fuzz_builtin_image, sizeof(fuzz_builtin_image));
  gdb_reset();

  GdbPacketReader reader;
  size_t resumes = 0;
  for (size_t i = 0; i < size; i++) {
    if (reader.feed(data[i]) != GdbPacketReader::PACKET) continue;
    GdbAction action;
    try {
      action = gdb_dispatch(reader.payload());
    } catch (const FatalStop &) {
      fuzz_finding("fatal stop while answering a packet");
    } catch (const std::exception &e) {
      fuzz_finding("exception out of the dispatcher: %s", e.what());
    }
    check_frame(action.reply);
    if (action.resume != GdbResume::CONTINUE && action.resume != GdbResume::STEP) continue;
    if (++resumes > MAX_RESUMES) break;
    try {
      check_frame(gdb_resume(action.resume == GdbResume::STEP, RUN_CHUNK, interrupt_now));
    } catch (const FatalStop &) {
      memory_observe_watch(false);
      if (!fatal_is_guest_stop()) fuzz_finding("fatal stop on an internal check");
      break;
    }
  }
  return 0;
}
