#include "opcode_subset.h"

#include <cstdlib>
#include <sstream>

namespace {

enum Kind : uint8_t {
  NO,       // not in the tables: invalid-opcode report
  YES,      // implemented
  GROUP,    // implemented for the reg fields in group_allowed
  STUB,     // in the tables, but stops with "please implement me"
  PARITY,   // a parity condition: stops the emulator
  PREFIX16, // the operand-size prefix
  ESCAPE,   // 0x0f
};

struct OneByteTable {
  Kind kind[256] = {};
  constexpr OneByteTable() {
    for (int b = 0; b < 0x40; b += 8)
      for (int i = 0; i < 6; i++) kind[b + i] = YES;  // the eight ALU rows
    kind[0x0f] = ESCAPE;
    for (int i = 0x40; i <= 0x5f; i++) kind[i] = YES;  // inc dec push pop
    kind[0x60] = kind[0x61] = STUB;                    // pusha popa
    kind[0x66] = PREFIX16;
    kind[0x68] = kind[0x69] = kind[0x6a] = kind[0x6b] = YES;
    for (int i = 0x70; i <= 0x7f; i++) kind[i] = YES;
    kind[0x7a] = kind[0x7b] = PARITY;
    kind[0x80] = kind[0x81] = kind[0x83] = GROUP;
    kind[0x84] = kind[0x85] = YES;
    for (int i = 0x88; i <= 0x8b; i++) kind[i] = YES;
    kind[0x8d] = kind[0x8f] = kind[0x90] = YES;
    kind[0x98] = STUB;  // cwtl
    kind[0x99] = kind[0x9a] = YES;
    for (int i = 0xa0; i <= 0xa5; i++) kind[i] = YES;
    kind[0xa8] = kind[0xa9] = YES;
    for (int i = 0xb0; i <= 0xbf; i++) kind[i] = YES;
    kind[0xc0] = kind[0xc1] = GROUP;
    kind[0xc2] = kind[0xc3] = kind[0xc6] = kind[0xc7] = YES;
    kind[0xc9] = kind[0xca] = kind[0xcb] = YES;
    for (int i = 0xd0; i <= 0xd3; i++) kind[i] = GROUP;
    kind[0xd6] = YES;  // the trap
    for (int i = 0xe3; i <= 0xef; i++) kind[i] = YES;
    kind[0xf6] = kind[0xf7] = kind[0xfe] = kind[0xff] = GROUP;
  }
};

struct TwoByteTable {
  Kind kind[256] = {};
  constexpr TwoByteTable() {
    for (int i = 0x80; i <= 0x9f; i++) kind[i] = YES;  // jcc rel32, setcc
    kind[0x8a] = kind[0x8b] = kind[0x9a] = kind[0x9b] = PARITY;
    kind[0xaf] = kind[0xb6] = kind[0xb7] = kind[0xbe] = kind[0xbf] = YES;
  }
};

constexpr OneByteTable one_byte;
constexpr TwoByteTable two_byte;

// Bit r set: ModR/M reg field r is implemented.
uint8_t group_allowed(uint8_t opcode) {
  switch (opcode) {
  case 0x80: case 0x81: case 0x83: return 0xff;                 // group 1: all eight
  case 0xc0: case 0xc1: case 0xd0: case 0xd1: case 0xd2: case 0xd3:
    return 1 << 0 | 1 << 4 | 1 << 5 | 1 << 7;                   // rol shl shr sar
  case 0xf6: case 0xf7: return 0xff & ~(1 << 1);                // group 3 without /1
  case 0xfe: return 1 << 0 | 1 << 1;                            // inc dec
  case 0xff: return 0x7f;                                       // all but /7
  default: return 0;
  }
}

bool is_other_prefix(uint8_t b) {
  switch (b) {
  case 0xf0: case 0xf2: case 0xf3: case 0x26: case 0x2e: case 0x36:
  case 0x3e: case 0x64: case 0x65: case 0x67:
    return true;
  default:
    return false;
  }
}

std::string hex(uint8_t b) {
  static const char digits[] = "0123456789abcdef";
  return std::string{"0x"} + digits[b >> 4] + digits[b & 15];
}

}  // namespace

std::string opcode_subset_violation(const std::vector<uint8_t> &bytes) {
  size_t i = 0;
  bool size16 = false;
  for (; i < bytes.size(); i++) {
    if (bytes[i] == 0x66) size16 = true;
    else if (is_other_prefix(bytes[i])) return "prefix " + hex(bytes[i]);
    else break;
  }
  if (i == bytes.size()) return "prefix without an instruction";
  uint8_t op = bytes[i];
  switch (one_byte.kind[op]) {
  case NO: return "opcode " + hex(op) + " is not implemented";
  case STUB: return "opcode " + hex(op) + " is a stub";
  case PARITY: return "opcode " + hex(op) + " tests the parity flag";
  case PREFIX16: return "";  // not reached: the loop above takes it
  case GROUP: {
    if (i + 1 >= bytes.size()) return "opcode " + hex(op) + " without its ModR/M byte";
    int reg = (bytes[i + 1] >> 3) & 7;
    if (!(group_allowed(op) >> reg & 1))
      return "opcode " + hex(op) + " /" + std::to_string(reg) + " is not implemented";
    return "";
  }
  case ESCAPE: {
    if (i + 1 >= bytes.size()) return "escape 0x0f without a second byte";
    uint8_t op2 = bytes[i + 1];
    switch (two_byte.kind[op2]) {
    case YES:
      if (size16 && op2 >= 0x80 && op2 <= 0x8f) return "0x66 before a jcc with a 32-bit displacement";
      return "";
    case PARITY: return "opcode 0x0f " + hex(op2) + " tests the parity flag";
    default: return "opcode 0x0f " + hex(op2) + " is not implemented";
    }
  }
  case YES:
    if (size16) {
      switch (op) {
      case 0x68: case 0xe8: case 0xe9:
        return "0x66 before " + hex(op) + ": no 16-bit immediate or displacement";
      case 0x9a: case 0xc2: case 0xc3: case 0xca: case 0xcb:
        return "0x66 before " + hex(op) + ": no 16-bit call or return";
      default: break;
      }
    }
    return "";
  }
  return "";
}

namespace {

// The first opcode byte after the prefixes, and the byte after it.
struct OpcodeBytes {
  int op = -1, next = -1;
};

OpcodeBytes opcode_bytes(const std::vector<uint8_t> &bytes) {
  size_t i = 0;
  while (i < bytes.size() && (bytes[i] == 0x66 || is_other_prefix(bytes[i]))) i++;
  OpcodeBytes o;
  if (i < bytes.size()) o.op = bytes[i];
  if (i + 1 < bytes.size()) o.next = bytes[i + 1];
  return o;
}

const char *const SHIFT64 = "a 64-bit shift: use quix_shl64, quix_shr64 or quix_sar64 (quix.h)";
const char *const ROTATE = "a rotate right: use quix_rotr32 or quix_rotl32 (quix.h)";
const char *const BYTE_SWAP = "a byte swap: use quix_bswap16 or quix_bswap32 (quix.h)";
const char *const BIT_TEST = "a bit test: use quix_bit(x, n) (quix.h)";
const char *const PARITY_HINT = "parity tests come from floating-point compares and __builtin_parity: "
                                "keep to integer code";

struct HintRow {
  int op, next;  // next: the second byte of a 0x0f opcode, or -1
  const char *hint;
};

const HintRow hint_rows[] = {
    {0x0f, 0xa4, SHIFT64}, {0x0f, 0xa5, SHIFT64}, {0x0f, 0xac, SHIFT64}, {0x0f, 0xad, SHIFT64},
    {0x0f, 0xa3, BIT_TEST}, {0x0f, 0xba, BIT_TEST}, {0x0f, 0xab, BIT_TEST}, {0x0f, 0xb3, BIT_TEST},
    {0x0f, 0xbb, BIT_TEST},
    {0x0f, 0x0b, "ud2: gcc put a trap where it proved undefined behaviour (a null pointer, "
                 "a missing return); fix the code there"},
    {0x0f, 0xbc, "a bit scan (__builtin_ctz/ffs): write the loop in C"},
    {0x0f, 0xbd, "a bit scan (__builtin_clz): write the loop in C"},
    {0x0f, 0x8a, PARITY_HINT}, {0x0f, 0x8b, PARITY_HINT}, {0x0f, 0x9a, PARITY_HINT}, {0x0f, 0x9b, PARITY_HINT},
    {0x7a, -1, PARITY_HINT}, {0x7b, -1, PARITY_HINT},
    {0x86, -1, BYTE_SWAP}, {0x87, -1, BYTE_SWAP},
    {0x98, -1, "cwtl sign-extends %ax, as gcc -O0 widens a 16-bit value: use quix_sext16 (quix.h) "
               "or build with -O1 or more"},
    {0x60, -1, "pusha: push the registers one by one"}, {0x61, -1, "popa: pop the registers one by one"},
    {0xcc, -1, "no interrupts on this machine: end the program with quix_trap"},
    {0xcd, -1, "no interrupts on this machine: end the program with quix_trap"},
};

}  // namespace

std::string opcode_subset_hint(const std::vector<uint8_t> &bytes) {
  for (uint8_t b : bytes) {
    if (b == 0xf2 || b == 0xf3)
      return "a string instruction with rep: the kit's flags make gcc call memcpy and memset instead; "
             "in assembly, write the loop";
    if (b != 0x66 && !is_other_prefix(b)) break;
  }
  OpcodeBytes o = opcode_bytes(bytes);
  if (o.op >= 0xd8 && o.op <= 0xdf) return "floating point: the machine has no FPU; keep to integer code";
  if (o.op == 0x0f && o.next >= 0x40 && o.next <= 0x4f) return "cmov is not an i386 instruction: build with -march=i386";
  if (o.op == 0x0f && o.next >= 0xc8 && o.next <= 0xcf) return BYTE_SWAP;
  // Group 2 /1 is ror.
  bool group2 = o.op == 0xc0 || o.op == 0xc1 || (o.op >= 0xd0 && o.op <= 0xd3);
  if (group2 && o.next >= 0 && ((o.next >> 3) & 7) == 1) return ROTATE;
  for (const HintRow &row : hint_rows)
    if (row.op == o.op && (row.next < 0 || row.next == o.next)) return row.hint;
  return "";
}

// objdump -l names the source line before the instructions it made:
// "/path/file.c:12" or "/path/file.c:12 (discriminator 3)".
static bool is_source_line(const std::string &line, std::string *where) {
  if (line.empty() || line[0] == ' ' || line[0] == '\t') return false;
  std::string text = line.substr(0, line.find(" (discriminator"));
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 == text.size()) return false;
  if (text.find_first_not_of("0123456789", colon + 1) != std::string::npos) return false;
  *where = text;
  return true;
}

std::vector<OpcodeFinding> check_listing(const std::string &listing, size_t *instructions) {
  std::vector<OpcodeFinding> findings;
  *instructions = 0;
  std::istringstream in(listing);
  std::string line;
  // Instruction lines look like "  100000:\tbc 00 00 00 08 \tmov    $0x8000000,%esp".
  std::string source;
  while (std::getline(in, line)) {
    // objdump names a line only when it changes, across functions too (an
    // inlined function's line can continue at the start of its caller).
    if (is_source_line(line, &source)) continue;
    size_t colon = line.find(":\t");
    if (colon == std::string::npos) continue;
    std::string addr_text = line.substr(0, colon);
    size_t first = addr_text.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    addr_text = addr_text.substr(first);
    if (addr_text.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
    size_t bytes_end = line.find('\t', colon + 2);
    std::string bytes_text = line.substr(colon + 2, bytes_end == std::string::npos ? std::string::npos
                                                                                   : bytes_end - colon - 2);
    std::string text = bytes_end == std::string::npos ? "" : line.substr(bytes_end + 1);
    std::vector<uint8_t> bytes;
    std::istringstream bs(bytes_text);
    std::string b;
    while (bs >> b) bytes.push_back((uint8_t)std::strtoul(b.c_str(), nullptr, 16));
    if (bytes.empty()) continue;
    ++*instructions;
    std::string reason = opcode_subset_violation(bytes);
    if (reason.empty()) continue;
    while (!bytes_text.empty() && bytes_text.back() == ' ') bytes_text.pop_back();
    findings.push_back({(uint32_t)std::strtoul(addr_text.c_str(), nullptr, 16), bytes_text, text, reason, source,
                        opcode_subset_hint(bytes)});
  }
  return findings;
}
