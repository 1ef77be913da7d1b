// The remote protocol without the socket: framing and the answer to each
// packet, so that both can be fuzzed.
#include "monitor/gdb.h"

#include "brio/brio.h"
#include "cpu/model.h"
#include "cpu/reg.h"
#include "difftest.h"
#include "monitor/monitor.h"
#include "points.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

// ---- Framing ----

static int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

static const char HEX[] = "0123456789abcdef";

GdbPacketReader::Event GdbPacketReader::feed(uint8_t byte) {
  switch (state_) {
  case IDLE:
    // Acknowledgements and noise between packets are dropped.
    if (byte == 0x03) return INTERRUPT;
    if (byte == '-') return NACK;
    if (byte == '$') {
      state_ = BODY;
      payload_.clear();
      sum_ = 0;
      too_long_ = false;
    }
    return NONE;
  case BODY:
  case ESCAPE:
    if (byte == '#') {
      state_ = SUM1;
      return NONE;
    }
    sum_ += byte;
    if (state_ == ESCAPE) {
      state_ = BODY;
      byte ^= 0x20;
    } else if (byte == '}') {
      state_ = ESCAPE;
      return NONE;
    }
    // The rest of an overlong packet is read and dropped, up to its end.
    if (payload_.size() < GDB_PACKET_SIZE)
      payload_ += (char)byte;
    else
      too_long_ = true;
    return NONE;
  case SUM1:
    state_ = SUM2;
    high_digit_ = hex_digit((char)byte);
    return NONE;
  case SUM2: {
    state_ = IDLE;
    int low = hex_digit((char)byte);
    if (high_digit_ < 0 || low < 0 || (high_digit_ << 4 | low) != sum_) return BAD_CHECKSUM;
    return too_long_ ? TOO_LONG : PACKET;
  }
  }
  return NONE;
}

std::string gdb_frame(const std::string &payload) {
  std::string out = "$";
  uint8_t sum = 0;
  for (char c : payload) {
    if (c == '#' || c == '$' || c == '}' || c == '*') {
      out += '}';
      sum += '}';
      c ^= 0x20;
    }
    out += c;
    sum += (uint8_t)c;
  }
  out += '#';
  out += HEX[sum >> 4];
  out += HEX[sum & 0xf];
  return out;
}

// ---- Arguments ----

namespace {

// A cursor over a packet's text; every parse fails on anything unexpected.
struct Args {
  const char *p, *end;

  bool done() const { return p == end; }
  bool literal(char c) {
    if (p == end || *p != c) return false;
    p++;
    return true;
  }
  // A hexadecimal number of 1 to max_digits digits.
  bool number(uint64_t &value, int max_digits = 8) {
    value = 0;
    int n = 0;
    for (int d; p != end && (d = hex_digit(*p)) >= 0; p++, n++) {
      if (n == max_digits) return false;
      value = value << 4 | (uint64_t)d;
    }
    return n > 0;
  }
  bool word(uint32_t &value) {
    uint64_t v;
    if (!number(v)) return false;
    value = (uint32_t)v;
    return true;
  }
  bool starts(const char *prefix) {
    size_t n = std::strlen(prefix);
    if ((size_t)(end - p) < n || std::memcmp(p, prefix, n) != 0) return false;
    p += n;
    return true;
  }
};

Args args_of(const std::string &s, size_t from) {
  const char *b = s.data();
  return {b + (from < s.size() ? from : s.size()), b + s.size()};
}

const std::string OK = "OK";
// Error replies carry an errno value in hexadecimal: EINVAL, EFAULT, EPERM.
const std::string E_INVAL = "E16";
const std::string E_FAULT = "E0e";
const std::string E_PERM = "E01";

void put_le32(std::string &out, uint32_t v) {
  for (int i = 0; i < 4; i++, v >>= 8) {
    out += HEX[(v >> 4) & 0xf];
    out += HEX[v & 0xf];
  }
}

bool get_le32(Args &a, uint32_t &v) {
  v = 0;
  for (int i = 0; i < 4; i++) {
    if (a.end - a.p < 2) return false;
    int hi = hex_digit(a.p[0]), lo = hex_digit(a.p[1]);
    if (hi < 0 || lo < 0) return false;
    v |= (uint32_t)(hi << 4 | lo) << (8 * i);
    a.p += 2;
  }
  return true;
}

// ---- Registers ----

// The order of the target description: eight general registers, eip,
// eflags, cs ss ds es fs gs; then the x87 registers, which gdb's i386
// architecture requires in a description and QUIX does not have (they read
// as unavailable).
constexpr int NR_REGS = 16;
constexpr int NR_DESCRIBED = 32;
constexpr int REG_EIP = 8, REG_EFLAGS = 9, REG_CS = 10;
// Flat selectors: a code and a data segment over all of memory.
constexpr uint32_t FLAT_CS = 0x08, FLAT_DS = 0x10;

// q86's five flags; the i386 model has PF and AF too (the machine's own
// EFLAGS word).
struct FlagBit {
  bool &flag;
  int bit;
};
const FlagBit flag_bits[] = {
    {cpu_eflags::get<EFLAGS_CF>(), 0},  {cpu_eflags::get<EFLAGS_ZF>(), 6},
    {cpu_eflags::get<EFLAGS_SF>(), 7},  {cpu_eflags::get<EFLAGS_DF>(), 10},
    {cpu_eflags::get<EFLAGS_OF>(), 11},
};
constexpr uint32_t I386_FLAG_MASK = 0x0cd5; // CF PF AF ZF SF DF OF

uint32_t stub_eflags() {
  if (cpu_model == Model::i386) return eflags_word();
  uint32_t v = 2; // bit 1 is always set
  for (const FlagBit &f : flag_bits) v |= (uint32_t)f.flag << f.bit;
  return v;
}

void set_stub_eflags(uint32_t v) {
  if (cpu_model == Model::i386) set_eflags_word(v);
  else
    for (const FlagBit &f : flag_bits) f.flag = v >> f.bit & 1;
}

// Under -d a write must reach the reference too, and the five entries carry
// no flags: without the reference's flags entries a write that would change
// one is refused.
bool flags_writable(uint32_t v) {
  if (!difftest_bound() || difftest_takes_flags()) return true;
  uint32_t mask = I386_FLAG_MASK;
  if (cpu_model != Model::i386) {
    mask = 0;
    for (const FlagBit &f : flag_bits) mask |= 1u << f.bit;
  }
  return ((v ^ stub_eflags()) & mask) == 0;
}

uint32_t gdb_reg_read(int n) {
  if (n < 8) return reg_l(n);
  if (n == REG_EIP) return cpu.eip;
  if (n == REG_EFLAGS) return stub_eflags();
  return n == REG_CS ? FLAT_CS : FLAT_DS;
}

// Segment registers ignore writes; eflags takes the model's flags.
void gdb_reg_write(int n, uint32_t v) {
  if (n < 8) reg_l(n) = v;
  else if (n == REG_EIP) cpu.eip = v;
  else if (n == REG_EFLAGS) set_stub_eflags(v);
}

// Bytes of an unavailable register: an st register is 10 bytes.
int unavailable_size(int n) { return n < 24 ? 10 : 4; }

// ---- Memory ----

// Through the bus (the display's window included) but without its fatal
// stop: the whole range is checked first.
bool memory_range_ok(uint32_t addr, uint32_t len) {
  return len <= PMEM_SIZE && addr < PMEM_SIZE && PMEM_SIZE - addr >= len;
}

std::string read_memory(Args a) {
  uint32_t addr, len;
  if (!a.word(addr) || !a.literal(',') || !a.word(len) || !a.done()) return E_INVAL;
  if (len > GDB_PACKET_SIZE / 2) return E_INVAL;
  if (!memory_range_ok(addr, len)) return E_FAULT;
  std::string out;
  for (uint32_t i = 0; i < len; i++) {
    uint32_t b = paddr_read(addr + i, 1);
    out += HEX[b >> 4];
    out += HEX[b & 0xf];
  }
  return out;
}

// M: hexadecimal data; X: binary data (already unescaped by the reader).
std::string write_memory(Args a, bool binary) {
  uint32_t addr, len;
  if (!a.word(addr) || !a.literal(',') || !a.word(len) || !a.literal(':')) return E_INVAL;
  size_t have = (size_t)(a.end - a.p);
  if (have != (binary ? len : 2 * (size_t)len)) return E_INVAL;
  std::string bytes;
  if (binary) {
    bytes.assign(a.p, a.end);
  } else {
    for (const char *q = a.p; q < a.end; q += 2) {
      int hi = hex_digit(q[0]), lo = hex_digit(q[1]);
      if (hi < 0 || lo < 0) return E_INVAL;
      bytes += (char)(hi << 4 | lo);
    }
  }
  if (!memory_range_ok(addr, len)) return E_FAULT;
  for (uint32_t i = 0; i < len; i++) paddr_write(addr + i, (uint8_t)bytes[i], 1);
  difftest_push_memory(addr, bytes.data(), len);
  return OK;
}

// ---- Target description ----

const char TARGET_XML[] =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
    "<target version=\"1.0\">\n"
    "<architecture>i386</architecture>\n"
    "<feature name=\"org.gnu.gdb.i386.core\">\n"
    "  <flags id=\"i386_eflags\" size=\"4\">\n"
    "    <field name=\"CF\" start=\"0\" end=\"0\"/>\n"
    "    <field name=\"\" start=\"1\" end=\"1\"/>\n"
    "    <field name=\"ZF\" start=\"6\" end=\"6\"/>\n"
    "    <field name=\"SF\" start=\"7\" end=\"7\"/>\n"
    "    <field name=\"DF\" start=\"10\" end=\"10\"/>\n"
    "    <field name=\"OF\" start=\"11\" end=\"11\"/>\n"
    "  </flags>\n"
    "  <reg name=\"eax\" bitsize=\"32\" type=\"int32\" regnum=\"0\"/>\n"
    "  <reg name=\"ecx\" bitsize=\"32\" type=\"int32\"/>\n"
    "  <reg name=\"edx\" bitsize=\"32\" type=\"int32\"/>\n"
    "  <reg name=\"ebx\" bitsize=\"32\" type=\"int32\"/>\n"
    "  <reg name=\"esp\" bitsize=\"32\" type=\"data_ptr\"/>\n"
    "  <reg name=\"ebp\" bitsize=\"32\" type=\"data_ptr\"/>\n"
    "  <reg name=\"esi\" bitsize=\"32\" type=\"int32\"/>\n"
    "  <reg name=\"edi\" bitsize=\"32\" type=\"int32\"/>\n"
    "  <reg name=\"eip\" bitsize=\"32\" type=\"code_ptr\"/>\n"
    "  <reg name=\"eflags\" bitsize=\"32\" type=\"i386_eflags\"/>\n"
    "  <reg name=\"cs\" bitsize=\"32\" type=\"int32\"/>\n"
    "  <reg name=\"ss\" bitsize=\"32\" type=\"int32\"/>\n"
    "  <reg name=\"ds\" bitsize=\"32\" type=\"int32\"/>\n"
    "  <reg name=\"es\" bitsize=\"32\" type=\"int32\"/>\n"
    "  <reg name=\"fs\" bitsize=\"32\" type=\"int32\"/>\n"
    "  <reg name=\"gs\" bitsize=\"32\" type=\"int32\"/>\n"
    "  <reg name=\"st0\" bitsize=\"80\" type=\"i387_ext\" group=\"float\"/>\n"
    "  <reg name=\"st1\" bitsize=\"80\" type=\"i387_ext\" group=\"float\"/>\n"
    "  <reg name=\"st2\" bitsize=\"80\" type=\"i387_ext\" group=\"float\"/>\n"
    "  <reg name=\"st3\" bitsize=\"80\" type=\"i387_ext\" group=\"float\"/>\n"
    "  <reg name=\"st4\" bitsize=\"80\" type=\"i387_ext\" group=\"float\"/>\n"
    "  <reg name=\"st5\" bitsize=\"80\" type=\"i387_ext\" group=\"float\"/>\n"
    "  <reg name=\"st6\" bitsize=\"80\" type=\"i387_ext\" group=\"float\"/>\n"
    "  <reg name=\"st7\" bitsize=\"80\" type=\"i387_ext\" group=\"float\"/>\n"
    "  <reg name=\"fctrl\" bitsize=\"32\" type=\"int\" group=\"float\"/>\n"
    "  <reg name=\"fstat\" bitsize=\"32\" type=\"int\" group=\"float\"/>\n"
    "  <reg name=\"ftag\" bitsize=\"32\" type=\"int\" group=\"float\"/>\n"
    "  <reg name=\"fiseg\" bitsize=\"32\" type=\"int\" group=\"float\"/>\n"
    "  <reg name=\"fioff\" bitsize=\"32\" type=\"int\" group=\"float\"/>\n"
    "  <reg name=\"foseg\" bitsize=\"32\" type=\"int\" group=\"float\"/>\n"
    "  <reg name=\"fooff\" bitsize=\"32\" type=\"int\" group=\"float\"/>\n"
    "  <reg name=\"fop\" bitsize=\"32\" type=\"int\" group=\"float\"/>\n"
    "</feature>\n"
    "</target>\n";

// The i386 model's eflags has PF and AF too.
const std::string &target_xml() {
  static const std::string q86 = TARGET_XML;
  static const std::string i386 = [] {
    std::string s = TARGET_XML;
    const std::string after = "    <field name=\"\" start=\"1\" end=\"1\"/>\n";
    s.insert(s.find(after) + after.size(), "    <field name=\"PF\" start=\"2\" end=\"2\"/>\n"
                                           "    <field name=\"AF\" start=\"4\" end=\"4\"/>\n");
    return s;
  }();
  return cpu_model == Model::i386 ? i386 : q86;
}

// qXfer:features:read:target.xml:OFFSET,LENGTH
std::string read_features(Args a) {
  if (!a.starts("target.xml:")) return "E00";
  uint32_t offset, len;
  if (!a.word(offset) || !a.literal(',') || !a.word(len) || !a.done()) return E_INVAL;
  const std::string &xml = target_xml();
  const size_t size = xml.size();
  if (offset > size) return E_INVAL;
  size_t n = size - offset;
  if (n > len) n = len;
  if (n > GDB_PACKET_SIZE / 2) n = GDB_PACKET_SIZE / 2;
  return (offset + n < size ? "m" : "l") + xml.substr(offset, n);
}

// ---- Breakpoints and watchpoints ----

// Z/z TYPE,ADDR,KIND
std::string point(Args a, bool insert) {
  uint64_t type;
  uint32_t addr, kind;
  if (!a.number(type, 1) || !a.literal(',') || !a.word(addr) || !a.literal(',') ||
      !a.word(kind))
    return E_INVAL;
  // Conditions and commands (";...") are not offered, so gdb does not send them.
  if (!a.done()) return E_INVAL;
  if (type <= 1) return (insert ? breakpoint_insert(addr) : breakpoint_remove(addr)) ? OK : E_INVAL;
  if (type <= 4) {
    char t = (char)('0' + type);
    return (insert ? watchpoint_insert(t, addr, kind) : watchpoint_remove(t, addr, kind)) ? OK
                                                                                            : E_INVAL;
  }
  return ""; // an unknown type is not supported
}

// ---- Resuming ----

// c [ADDR], s [ADDR], C SIG[;ADDR], S SIG[;ADDR]: the address becomes eip.
GdbAction resume(Args a, GdbResume how, bool with_signal) {
  bool address = !a.done();
  if (with_signal) {
    uint64_t sig;
    if (!a.number(sig, 2)) return {GdbResume::NONE, E_INVAL};
    address = a.literal(';');
    if (!address && !a.done()) return {GdbResume::NONE, E_INVAL};
  }
  if (address) {
    uint32_t addr;
    if (!a.word(addr) || !a.done()) return {GdbResume::NONE, E_INVAL};
    cpu.eip = addr;
    difftest_push_regs();
  }
  return {how, ""};
}

// vCont;ACTION[:THREAD][;ACTION[:THREAD]]...: there is one thread, so the
// first action that names it or no thread at all applies.
GdbAction vcont(Args a) {
  GdbResume first = GdbResume::NONE;
  while (a.literal(';')) {
    GdbResume how;
    if (a.literal('c')) how = GdbResume::CONTINUE;
    else if (a.literal('s')) how = GdbResume::STEP;
    else if (a.literal('C') || a.literal('S')) {
      how = a.p[-1] == 'C' ? GdbResume::CONTINUE : GdbResume::STEP;
      uint64_t sig;
      if (!a.number(sig, 2)) return {GdbResume::NONE, E_INVAL};
    } else {
      return {GdbResume::NONE, E_INVAL};
    }
    if (a.literal(':')) {
      // A thread id: -1 (all), 0 (any) or 1 (ours); the p form is not offered.
      bool all = a.literal('-');
      uint64_t id;
      if (!a.number(id, 8)) return {GdbResume::NONE, E_INVAL};
      if (all && id != 1) return {GdbResume::NONE, E_INVAL};
    }
    if (first == GdbResume::NONE) first = how;
    if (a.done()) return {first, ""};
  }
  return {GdbResume::NONE, E_INVAL};
}

std::string last_stop = "S05";

// ---- Stops ----

std::string hex2(unsigned v) {
  char text[3];
  std::snprintf(text, sizeof text, "%02x", v & 0xff);
  return text;
}

// Signal numbers of the stop replies, as gdb numbers them (not as Linux does:
// SIGBUS is 10 here).
constexpr unsigned SIGNAL_INT = 2, SIGNAL_ILL = 4, SIGNAL_TRAP = 5, SIGNAL_FPE = 8,
                   SIGNAL_KILL = 9, SIGNAL_BUS = 10, SIGNAL_SEGV = 11;

unsigned fault_signal(QuixFault fault) {
  switch (fault) {
  case QUIX_FAULT_MEMORY: return SIGNAL_SEGV;
  case QUIX_FAULT_DEVICE: return SIGNAL_BUS;
  case QUIX_FAULT_DIVIDE: return SIGNAL_FPE;
  default: return SIGNAL_ILL;
  }
}

// A run ended by a difference from the reference stops and ends with
// SIGTRAP: no instruction faulted.
unsigned abort_signal() { return difftest_mismatched() ? SIGNAL_TRAP : SIGNAL_ILL; }

std::string exit_reply() {
  if (quix_state.load(std::memory_order_relaxed) == ABORT) return "X" + hex2(abort_signal());
  return cpu.eax == 0 ? "W00" : "W01";
}

std::string stop_after(GdbExit why) {
  switch (why) {
  case GdbExit::ENDED:
    return quix_state.load(std::memory_order_relaxed) == ABORT ? "S" + hex2(abort_signal())
                                                               : exit_reply();
  case GdbExit::ENDED_BEFORE: return exit_reply();
  case GdbExit::FAULT: return "S" + hex2(fault_signal(gdb_fault));
  case GdbExit::STOPPED:
    if (gdb_watch_hit.hit) {
      static const char *const kinds[] = {"watch", "rwatch", "awatch"};
      char text[48];
      std::snprintf(text, sizeof text, "T%02x%s:%08x;", SIGNAL_TRAP,
                    kinds[gdb_watch_hit.type - '2'], gdb_watch_hit.addr);
      return text;
    }
    return "S" + hex2(SIGNAL_INT);
  default: return "S" + hex2(SIGNAL_TRAP);
  }
}

} // namespace

std::string gdb_resume(bool step, uint64_t poll_interval, bool (*interrupted)()) {
  gdb_watch_hit.hit = false;
  memory_observe_watch(watchpoints_set());
  GdbExit why;
  try {
    while (true) {
      why = cpu_exec_gdb(step ? 1 : poll_interval);
      if (why != GdbExit::COUNT || step) break;
      if (interrupted()) {
        why = GdbExit::STOPPED;
        break;
      }
    }
  } catch (const std::exception &e) {
    // An instruction QUIX refuses (the 16-bit call and return): it is not
    // executed, and gdb sees the guest stop on it.
    memory_observe_watch(false);
    quix_state.store(STOP, std::memory_order_relaxed);
    brio::println("Exception caught:", e.what());
    return last_stop = "S" + hex2(SIGNAL_ILL);
  }
  memory_observe_watch(false);
  return last_stop = stop_after(why);
}

void gdb_reset() {
  points_clear();
  last_stop = "S05";
}

GdbAction gdb_dispatch(const std::string &packet) {
  if (packet.empty()) return {};
  Args a = args_of(packet, 1);
  switch (packet[0]) {
  case '?': return {GdbResume::NONE, last_stop};
  case 'g': {
    if (!a.done()) return {GdbResume::NONE, E_INVAL};
    // A short reply: the x87 registers are unavailable.
    std::string out;
    for (int n = 0; n < NR_REGS; n++) put_le32(out, gdb_reg_read(n));
    return {GdbResume::NONE, out};
  }
  case 'G': {
    // gdb sends every described register; those after the sixteen are ignored.
    uint32_t values[NR_REGS];
    for (uint32_t &v : values)
      if (!get_le32(a, v)) return {GdbResume::NONE, E_INVAL};
    if (!flags_writable(values[REG_EFLAGS])) return {GdbResume::NONE, E_PERM};
    for (int n = 0; n < NR_REGS; n++) gdb_reg_write(n, values[n]);
    difftest_push_regs();
    return {GdbResume::NONE, OK};
  }
  case 'p': {
    uint32_t n;
    if (!a.word(n) || !a.done() || n >= NR_DESCRIBED) return {GdbResume::NONE, E_INVAL};
    if (n >= NR_REGS) return {GdbResume::NONE, std::string(2 * unavailable_size(n), 'x')};
    std::string out;
    put_le32(out, gdb_reg_read(n));
    return {GdbResume::NONE, out};
  }
  case 'P': {
    uint32_t n, v;
    if (!a.word(n) || !a.literal('=') || n >= NR_REGS || !get_le32(a, v) || !a.done())
      return {GdbResume::NONE, E_INVAL};
    if (n == REG_EFLAGS && !flags_writable(v)) return {GdbResume::NONE, E_PERM};
    gdb_reg_write(n, v);
    difftest_push_regs();
    return {GdbResume::NONE, OK};
  }
  case 'm': return {GdbResume::NONE, read_memory(a)};
  case 'M': return {GdbResume::NONE, write_memory(a, false)};
  case 'X': return {GdbResume::NONE, write_memory(a, true)};
  case 'Z': return {GdbResume::NONE, point(a, true)};
  case 'z': return {GdbResume::NONE, point(a, false)};
  case 'c': return resume(a, GdbResume::CONTINUE, false);
  case 's': return resume(a, GdbResume::STEP, false);
  case 'C': return resume(a, GdbResume::CONTINUE, true);
  case 'S': return resume(a, GdbResume::STEP, true);
  case 'k': return {GdbResume::KILL, "X" + hex2(SIGNAL_KILL)};
  case 'D': return {GdbResume::DETACH, OK};
  case 'H': return {GdbResume::NONE, OK}; // one thread: every selection is it
  case 'T': return {GdbResume::NONE, OK}; // and it is alive
  case 'v':
    if (packet == "vCont?") return {GdbResume::NONE, "vCont;c;C;s;S"};
    if (a.starts("Cont")) return vcont(a);
    return {}; // vMustReplyEmpty and every other v packet
  case 'q':
    if (a.starts("Supported")) {
      char text[64];
      std::snprintf(text, sizeof text, "PacketSize=%zx;qXfer:features:read+", GDB_PACKET_SIZE);
      return {GdbResume::NONE, text};
    }
    if (a.starts("Xfer:features:read:")) return {GdbResume::NONE, read_features(a)};
    // gdb started the guest: on quitting it kills rather than detaches.
    if (packet == "qAttached" || a.starts("Attached:")) return {GdbResume::NONE, "0"};
    if (packet == "qC") return {GdbResume::NONE, "QC1"};
    if (packet == "qfThreadInfo") return {GdbResume::NONE, "m1"};
    if (packet == "qsThreadInfo") return {GdbResume::NONE, "l"};
    if (packet == "qOffsets") return {GdbResume::NONE, "Text=0;Data=0;Bss=0"};
    if (packet == "qSymbol::") return {GdbResume::NONE, OK};
    return {};
  default: return {};
  }
}
