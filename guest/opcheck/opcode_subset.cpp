#include "opcode_subset.h"

#include "flag_check.h"

#include <algorithm>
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
  ENDBR,    // 0x0f 0x1e: only f3 0f 1e fb (endbr32), a no-op
};

// The q86 machine's tables.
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

// The i386 model: the i386's user-mode integer instructions and the
// integer additions up to the P6, in a flat address space. Segment
// registers, far transfers, interrupts, hlt, I/O string instructions, x87,
// MMX and SSE are outside it; the trap 0xd6 and in/out are as on q86.
struct OneByteTableI386 {
  Kind kind[256] = {};
  constexpr OneByteTableI386() {
    for (int b = 0; b < 0x40; b += 8)
      for (int i = 0; i < 6; i++) kind[b + i] = YES;  // the eight ALU rows
    kind[0x27] = kind[0x2f] = kind[0x37] = kind[0x3f] = YES;  // daa das aaa aas
    kind[0x0f] = ESCAPE;
    for (int i = 0x40; i <= 0x61; i++) kind[i] = YES;  // inc dec push pop pusha popa
    kind[0x66] = PREFIX16;
    for (int i = 0x68; i <= 0x6b; i++) kind[i] = YES;
    for (int i = 0x70; i <= 0x7f; i++) kind[i] = YES;
    kind[0x80] = kind[0x81] = kind[0x83] = GROUP;
    for (int i = 0x84; i <= 0x8b; i++) kind[i] = YES;  // test xchg mov
    kind[0x8d] = YES;
    kind[0x8f] = GROUP;
    for (int i = 0x90; i <= 0x99; i++) kind[i] = YES;  // xchg nop cwde cdq
    for (int i = 0x9c; i <= 0xbf; i++) kind[i] = YES;  // pushf popf sahf lahf, moffs, strings, mov imm
    kind[0xc0] = kind[0xc1] = GROUP;
    kind[0xc2] = kind[0xc3] = YES;
    kind[0xc6] = kind[0xc7] = GROUP;
    kind[0xc8] = kind[0xc9] = YES;  // enter leave
    for (int i = 0xd0; i <= 0xd3; i++) kind[i] = GROUP;
    for (int i = 0xd4; i <= 0xd7; i++) kind[i] = YES;  // aam aad, the trap, xlat
    for (int i = 0xe0; i <= 0xe9; i++) kind[i] = YES;  // loops, jecxz, in/out, call, jmp
    for (int i = 0xeb; i <= 0xef; i++) kind[i] = YES;
    kind[0xf5] = YES;  // cmc
    kind[0xf6] = kind[0xf7] = GROUP;
    kind[0xf8] = kind[0xf9] = kind[0xfc] = kind[0xfd] = YES;  // clc stc cld std
    kind[0xfe] = kind[0xff] = GROUP;
  }
};

struct TwoByteTableI386 {
  Kind kind[256] = {};
  constexpr TwoByteTableI386() {
    kind[0x1e] = ENDBR;
    kind[0x1f] = YES;  // nop r/m
    kind[0x31] = kind[0xa2] = YES;  // rdtsc cpuid
    for (int i = 0x40; i <= 0x4f; i++) kind[i] = YES;  // cmovcc
    for (int i = 0x80; i <= 0x9f; i++) kind[i] = YES;  // jcc rel32, setcc
    for (int i = 0xa3; i <= 0xa5; i++) kind[i] = YES;  // bt shld
    for (int i = 0xab; i <= 0xad; i++) kind[i] = YES;  // bts shrd
    kind[0xaf] = kind[0xb0] = kind[0xb1] = kind[0xb3] = YES;  // imul cmpxchg btr
    for (int i = 0xb6; i <= 0xbf; i++) kind[i] = YES;  // movzx, bt group, btc bsf bsr movsx
    kind[0xb8] = kind[0xb9] = NO;
    kind[0xba] = GROUP;
    kind[0xc0] = kind[0xc1] = YES;  // xadd
    kind[0xc7] = GROUP;             // cmpxchg8b
    for (int i = 0xc8; i <= 0xcf; i++) kind[i] = YES;  // bswap
  }
};

constexpr OneByteTable one_byte;
constexpr TwoByteTable two_byte;
constexpr OneByteTableI386 one_byte_i386;
constexpr TwoByteTableI386 two_byte_i386;

const Kind *one_byte_kinds(CpuModel model) { return model == CpuModel::i386 ? one_byte_i386.kind : one_byte.kind; }
const Kind *two_byte_kinds(CpuModel model) { return model == CpuModel::i386 ? two_byte_i386.kind : two_byte.kind; }

// Bit r set: ModR/M reg field r is implemented (0x0f page: op is 0x100 + the second byte).
uint8_t group_allowed(int opcode, CpuModel model) {
  if (model == CpuModel::i386) {
    switch (opcode) {
    case 0x80: case 0x81: case 0x83: return 0xff;
    case 0x8f: case 0xc6: case 0xc7: return 1 << 0;             // pop, mov
    case 0xc0: case 0xc1: case 0xd0: case 0xd1: case 0xd2: case 0xd3:
      return 0xff & ~(1 << 6);                                  // all but the undocumented /6
    case 0xf6: case 0xf7: return 0xff & ~(1 << 1);
    case 0xfe: return 1 << 0 | 1 << 1;
    case 0xff: return 1 << 0 | 1 << 1 | 1 << 2 | 1 << 4 | 1 << 6;  // no far call or jump
    case 0x1ba: return 0xf0;                                    // bt bts btr btc
    case 0x1c7: return 1 << 1;                                  // cmpxchg8b
    default: return 0;
    }
  }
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

bool is_segment_or_address_prefix(uint8_t b) {
  switch (b) {
  case 0x26: case 0x2e: case 0x36: case 0x3e: case 0x64: case 0x65: case 0x67:
    return true;
  default:
    return false;
  }
}

bool is_other_prefix(uint8_t b) { return b == 0xf0 || b == 0xf2 || b == 0xf3 || is_segment_or_address_prefix(b); }

std::string hex(uint8_t b) {
  static const char digits[] = "0123456789abcdef";
  return std::string{"0x"} + digits[b >> 4] + digits[b & 15];
}

bool is_string_instruction(uint8_t op) { return (op >= 0xa4 && op <= 0xa7) || (op >= 0xaa && op <= 0xaf); }

}  // namespace

std::string opcode_subset_violation(const std::vector<uint8_t> &bytes, CpuModel model) {
  const bool i386 = model == CpuModel::i386;
  size_t i = 0;
  bool size16 = false;
  int rep = 0;  // 0xf2 or 0xf3, the last repeat prefix
  for (; i < bytes.size(); i++) {
    if (bytes[i] == 0x66) size16 = true;
    else if (i386 && (bytes[i] == 0xf2 || bytes[i] == 0xf3)) rep = bytes[i];
    else if (i386 && bytes[i] == 0xf0) continue;  // one processor: lock changes nothing
    else if (is_other_prefix(bytes[i])) return "prefix " + hex(bytes[i]);
    else break;
  }
  if (i == bytes.size()) return "prefix without an instruction";
  uint8_t op = bytes[i];
  // The i386 model takes a repeat prefix before the string instructions, and
  // 0xf3 before the encodings that processors without the later extensions
  // run as older instructions: pause (nop), tzcnt and lzcnt (bsf, bsr) and
  // endbr32 (a nop).
  if (rep) {
    bool taken = is_string_instruction(op);
    if (rep == 0xf3) {
      int op2 = i + 1 < bytes.size() ? bytes[i + 1] : -1;
      taken = taken || op == 0x90 || (op == 0x0f && (op2 == 0xbc || op2 == 0xbd || op2 == 0x1e));
    }
    if (!taken) return hex((uint8_t)rep) + " before " + hex(op) + ": not a string instruction";
  }
  const Kind *one = one_byte_kinds(model), *two = two_byte_kinds(model);
  switch (one[op]) {
  case NO: return "opcode " + hex(op) + " is not implemented";
  case STUB: return "opcode " + hex(op) + " is a stub";
  case PARITY: return "opcode " + hex(op) + " tests the parity flag";
  case PREFIX16: case ENDBR: return "";  // not reached: the loop above takes 0x66
  case GROUP: {
    if (i + 1 >= bytes.size()) return "opcode " + hex(op) + " without its ModR/M byte";
    int reg = (bytes[i + 1] >> 3) & 7;
    if (!(group_allowed(op, model) >> reg & 1))
      return "opcode " + hex(op) + " /" + std::to_string(reg) + " is not implemented";
    return "";
  }
  case ESCAPE: {
    if (i + 1 >= bytes.size()) return "escape 0x0f without a second byte";
    uint8_t op2 = bytes[i + 1];
    switch (two[op2]) {
    case YES:
      if (size16 && op2 >= 0x80 && op2 <= 0x8f) return "0x66 before a jcc with a 32-bit displacement";
      return "";
    case PARITY: return "opcode 0x0f " + hex(op2) + " tests the parity flag";
    case ENDBR:
      if (rep == 0xf3 && i + 2 < bytes.size() && bytes[i + 2] == 0xfb) return "";
      return "opcode 0x0f " + hex(op2) + " is not implemented";
    case GROUP: {
      if (i + 2 >= bytes.size()) return "opcode 0x0f " + hex(op2) + " without its ModR/M byte";
      uint8_t modrm = bytes[i + 2];
      int reg = (modrm >> 3) & 7;
      // cmpxchg8b has only a memory form.
      bool register_form = op2 == 0xc7 && modrm >> 6 == 3;
      if (register_form || !(group_allowed(0x100 + op2, model) >> reg & 1))
        return "opcode 0x0f " + hex(op2) + " /" + std::to_string(reg) + " is not implemented";
      return "";
    }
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

namespace {

const char *const FLOATING_POINT = "floating point: the machine has no FPU; keep to integer code";
const char *const NO_INTERRUPTS = "no interrupts on this machine: end the program with quix_trap";

std::string q86_hint(const std::vector<uint8_t> &bytes) {
  for (uint8_t b : bytes) {
    if (b == 0xf2 || b == 0xf3)
      return "a string instruction with rep: the kit's flags make gcc call memcpy and memset instead; "
             "in assembly, write the loop";
    if (b != 0x66 && !is_other_prefix(b)) break;
  }
  OpcodeBytes o = opcode_bytes(bytes);
  if (o.op >= 0xd8 && o.op <= 0xdf) return FLOATING_POINT;
  if (o.op == 0x0f && o.next >= 0x40 && o.next <= 0x4f) return "cmov is not an i386 instruction: build with -march=i386";
  if (o.op == 0x0f && o.next >= 0xc8 && o.next <= 0xcf) return BYTE_SWAP;
  // Group 2 /1 is ror.
  bool group2 = o.op == 0xc0 || o.op == 0xc1 || (o.op >= 0xd0 && o.op <= 0xd3);
  if (group2 && o.next >= 0 && ((o.next >> 3) & 7) == 1) return ROTATE;
  for (const HintRow &row : hint_rows)
    if (row.op == o.op && (row.next < 0 || row.next == o.next)) return row.hint;
  return "";
}

std::string i386_hint(const std::vector<uint8_t> &bytes) {
  for (uint8_t b : bytes) {
    if (is_segment_or_address_prefix(b))
      return "a segment override or address-size prefix: the machine is flat, and gcc does not emit them "
             "for this kit";
    if (b != 0x66 && !is_other_prefix(b)) break;
  }
  OpcodeBytes o = opcode_bytes(bytes);
  if ((o.op >= 0xd8 && o.op <= 0xdf) || o.op == 0x9b) return FLOATING_POINT;
  if (o.op == 0x0f && o.next >= 0 && o.next != 0x0b && o.next != 0x1e && o.next != 0x1f &&
      ((o.next >= 0x10 && o.next <= 0x17) || (o.next >= 0x28 && o.next <= 0x2f) || o.next == 0x38 ||
       o.next == 0x3a || (o.next >= 0x50 && o.next <= 0x7f) || (o.next >= 0xc2 && o.next <= 0xc6) ||
       o.next >= 0xd0))
    return "MMX and SSE: the machine has neither; keep to integer code";
  if (o.op == 0x0f && o.next == 0x0b) return hint_rows[9].hint;  // ud2
  if (o.op == 0xcc || o.op == 0xcd || o.op == 0xce) return NO_INTERRUPTS;
  if (o.op == 0xf4) return "hlt: end the program with quix_trap";
  return "";
}

}  // namespace

std::string opcode_subset_hint(const std::vector<uint8_t> &bytes, CpuModel model) {
  if (model == CpuModel::i386) return i386_hint(bytes);
  std::string hint = q86_hint(bytes);
  if (opcode_subset_violation(bytes, CpuModel::i386).empty())
    hint += std::string(hint.empty() ? "" : "; or ") + I386_MODEL_HINT;
  return hint;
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

std::vector<ListedInstruction> parse_listing(const std::string &listing) {
  std::vector<ListedInstruction> program;
  std::istringstream in(listing);
  std::string line;
  // Instruction lines look like "  100000:\tbc e0 ff ff 07 \tmov    $0x7ffffe0,%esp".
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
    if (addr_text.size() > 8 || addr_text.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
    size_t bytes_end = line.find('\t', colon + 2);
    std::string bytes_text = line.substr(colon + 2, bytes_end == std::string::npos ? std::string::npos
                                                                                   : bytes_end - colon - 2);
    std::string text = bytes_end == std::string::npos ? "" : line.substr(bytes_end + 1);
    std::vector<uint8_t> bytes;
    std::istringstream bs(bytes_text);
    std::string b;
    while (bs >> b) bytes.push_back((uint8_t)std::strtoul(b.c_str(), nullptr, 16));
    if (bytes.empty()) continue;
    while (!bytes_text.empty() && bytes_text.back() == ' ') bytes_text.pop_back();
    program.push_back({(uint32_t)std::strtoul(addr_text.c_str(), nullptr, 16), std::move(bytes), bytes_text, text,
                       source});
  }
  return program;
}

std::vector<OpcodeFinding> check_listing(const std::string &listing, size_t *instructions, CpuModel model,
                                         bool flags) {
  std::vector<ListedInstruction> program = parse_listing(listing);
  *instructions = program.size();
  std::vector<OpcodeFinding> findings;
  for (const ListedInstruction &insn : program) {
    std::string reason = opcode_subset_violation(insn.bytes, model);
    if (!reason.empty())
      findings.push_back({insn.address, insn.bytes_text, insn.text, reason, insn.source,
                          opcode_subset_hint(insn.bytes, model)});
  }
  if (model == CpuModel::q86 && flags) {
    std::vector<OpcodeFinding> differing = check_q86_flags(program);
    findings.insert(findings.end(), differing.begin(), differing.end());
    std::stable_sort(findings.begin(), findings.end(),
                     [](const OpcodeFinding &a, const OpcodeFinding &b) { return a.address < b.address; });
  }
  return findings;
}

bool parse_cpu_model(const std::string &name, CpuModel *model) {
  if (name == "q86") *model = CpuModel::q86;
  else if (name == "i386") *model = CpuModel::i386;
  else return false;
  return true;
}

const char *cpu_model_name(CpuModel model) { return model == CpuModel::i386 ? "i386" : "q86"; }
