// The gdb remote stub: the packet layer, the dispatcher, the breakpoint map
// and watchpoints, and the instruction loop that checks them.
#ifndef QUIX_MONITOR_GDB_H
#define QUIX_MONITOR_GDB_H

#include "memory/memory.h"

#include <cstdint>
#include <string>

// The port of -g, or -1 without it.
extern int gdb_port;
// Listens on 127.0.0.1:gdb_port, serves one client and ends the process.
[[noreturn]] void gdb_serve();

// ---- Packet layer: framing, checksums, escapes; no socket. ----

// Payload bytes a packet may hold; qSupported advertises it as PacketSize.
constexpr size_t GDB_PACKET_SIZE = 0x4000;

class GdbPacketReader {
public:
  // NACK: the client asks for the last reply again.
  enum Event { NONE, PACKET, BAD_CHECKSUM, TOO_LONG, INTERRUPT, NACK };
  // Takes one byte from the client. PACKET: payload() holds the unescaped
  // contents of a packet whose checksum matched.
  Event feed(uint8_t byte);
  const std::string &payload() const { return payload_; }

private:
  enum { IDLE, BODY, ESCAPE, SUM1, SUM2 } state_ = IDLE;
  std::string payload_;
  uint8_t sum_ = 0;
  int high_digit_ = 0; // of the checksum; -1 when not a hexadecimal digit
  bool too_long_ = false;
};

// "$payload#xx" with '#', '$', '}' and '*' escaped.
std::string gdb_frame(const std::string &payload);

// ---- Dispatcher ----

enum class GdbResume { NONE, CONTINUE, STEP, KILL, DETACH };

struct GdbAction {
  GdbResume resume = GdbResume::NONE;
  std::string reply; // sent when resume is NONE, KILL or DETACH
};

// One packet's answer; a resume is left to the caller, which replies with
// the stop.
GdbAction gdb_dispatch(const std::string &packet);
// Runs the guest after a c or s until it stops, asking interrupted() every
// poll_interval instructions; the stop reply, which '?' repeats.
std::string gdb_resume(bool step, uint64_t poll_interval, bool (*interrupted)());
// Breakpoints and watchpoints all gone, the stop reply back at its start.
void gdb_reset();

// ---- Breakpoints and watchpoints, as the loop sees them ----

// One bit per byte of guest memory: one lookup per instruction, whatever
// the number of breakpoints. Static and zero, so untouched pages cost no
// memory.
extern uint8_t gdb_breakpoint_map[PMEM_SIZE / 8];
static inline bool gdb_breakpoint_at(uint32_t pc) {
  return pc < PMEM_SIZE && (gdb_breakpoint_map[pc >> 3] >> (pc & 7) & 1);
}
// Some breakpoint is set. Breakpoints change only while the guest is stopped.
bool gdb_breakpoints_set();

// Why the gdb loop returned.
enum class GdbExit { COUNT, BREAKPOINT, STOPPED, FAULT, ENDED, ENDED_BEFORE };

// Runs at most n instructions through the loop's steps; after each one,
// stops when a breakpoint is set at the next. A watchpoint hit or an
// interrupt stops it through the run state (STOPPED). A fault of the guest
// (FAULT, gdb_fault tells which) is printed as without gdb and leaves the
// guest stopped before the faulting instruction, its state unchanged.
GdbExit cpu_exec_gdb(uint64_t n);
extern QuixFault gdb_fault;

// The watchpoint that stopped the run: set by the bus hook.
struct GdbWatchHit {
  bool hit;
  char type; // '2' write, '3' read, '4' access
  uint32_t addr;
};
extern GdbWatchHit gdb_watch_hit;

#endif
