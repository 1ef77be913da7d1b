// Breakpoints: a bit per byte of guest memory with a count per address, so
// that a Z0 and a Z1 at one address are removed one at a time. Watchpoints:
// a short list that the bus hook scans on each data access while the stub
// runs the guest with one set.
#include "points.h"

#include "monitor/gdb.h"
#include "monitor/monitor.h"

#include <map>
#include <vector>

uint8_t gdb_breakpoint_map[PMEM_SIZE / 8];
GdbWatchHit gdb_watch_hit;

namespace {
// Bounds on what a client can make the stub keep.
constexpr size_t MAX_BREAKPOINTS = 65536;
constexpr size_t MAX_WATCHPOINTS = 64;

std::map<uint32_t, int> breakpoints;

struct Watchpoint {
  char type;
  uint32_t low, high; // inclusive
};
std::vector<Watchpoint> watchpoints;

void set_map_bit(uint32_t addr, bool on) {
  uint8_t bit = (uint8_t)(1u << (addr & 7));
  if (on)
    gdb_breakpoint_map[addr >> 3] |= bit;
  else
    gdb_breakpoint_map[addr >> 3] &= (uint8_t)~bit;
}
} // namespace

bool breakpoint_insert(uint32_t addr) {
  if (addr >= PMEM_SIZE) return false;
  auto it = breakpoints.find(addr);
  if (it == breakpoints.end()) {
    if (breakpoints.size() >= MAX_BREAKPOINTS) return false;
    it = breakpoints.emplace(addr, 0).first;
  }
  it->second++;
  set_map_bit(addr, true);
  return true;
}

bool breakpoint_remove(uint32_t addr) {
  auto it = breakpoints.find(addr);
  if (it == breakpoints.end()) return false;
  if (--it->second == 0) {
    breakpoints.erase(it);
    set_map_bit(addr, false);
  }
  return true;
}

bool gdb_breakpoints_set() { return !breakpoints.empty(); }

bool watchpoint_insert(char type, uint32_t addr, uint32_t len) {
  if (len == 0 || addr + (len - 1) < addr || watchpoints.size() >= MAX_WATCHPOINTS) return false;
  watchpoints.push_back({type, addr, addr + (len - 1)});
  return true;
}

bool watchpoint_remove(char type, uint32_t addr, uint32_t len) {
  for (auto it = watchpoints.begin(); it != watchpoints.end(); ++it) {
    if (it->type == type && it->low == addr && it->high == addr + (len - 1)) {
      watchpoints.erase(it);
      return true;
    }
  }
  return false;
}

bool watchpoints_set() { return !watchpoints.empty(); }

void points_clear() {
  for (auto &bp : breakpoints) set_map_bit(bp.first, false);
  breakpoints.clear();
  watchpoints.clear();
}

// A data access of the CPU (fetches do not come here). The first hit of an
// instruction stops the run after it, as the debug registers do.
void bus_watch_access(uint32_t addr, int len, bool is_write) {
  if (gdb_watch_hit.hit) return;
  uint32_t last = addr + (uint32_t)(len - 1);
  for (const Watchpoint &w : watchpoints) {
    bool kind = w.type == '4' || (w.type == '2') == is_write;
    if (!kind || last < w.low || addr > w.high) continue;
    gdb_watch_hit = {true, w.type, addr > w.low ? addr : w.low};
    int running = RUNNING;
    quix_state.compare_exchange_strong(running, STOP, std::memory_order_relaxed);
    return;
  }
}
