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
// MMX and SSE are outside it; the trap 0xd6 and in/out are as on q86, and as
// there 0x8f, 0xc6 and 0xc7 take any reg field.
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
    kind[0x8d] = kind[0x8f] = YES;
    for (int i = 0x90; i <= 0x99; i++) kind[i] = YES;  // xchg nop cwde cdq
    for (int i = 0x9c; i <= 0xbf; i++) kind[i] = YES;  // pushf popf sahf lahf, moffs, strings, mov imm
    kind[0xc0] = kind[0xc1] = GROUP;
    kind[0xc2] = kind[0xc3] = kind[0xc6] = kind[0xc7] = YES;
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
    kind[0x1e] = kind[0x1f] = YES;  // endbr32 and the other hint no-ops of 0x1e, nop r/m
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

namespace {

// Why an instruction does not run on a model: what the checker reports,
// and what its hint is chosen by.
struct Verdict {
  enum Kind : uint8_t {
    RUNS,
    PREFIX,          // a prefix the model does not take (prefix)
    NO_INSTRUCTION,  // only prefixes
    NO_SECOND_BYTE,  // 0x0f at the end
    NO_MODRM,        // a group opcode at the end (op)
    MISSING,         // not in the model's tables (op; 0x100 + the second byte on the 0x0f page)
    MISSING_GROUP,   // a group entry the model lacks (op, reg)
    STUB,            // q86's stubs (op)
    PARITY,          // q86's parity conditions (op)
    SIZE16,          // 0x66 before a transfer or immediate push that has no 16-bit form (op)
  } kind = RUNS;
  uint8_t prefix = 0;
  int op = 0, reg = 0;
};

std::string opcode_name(int op) {
  return op >= 0x100 ? "opcode 0x0f " + hex((uint8_t)op) : "opcode " + hex((uint8_t)op);
}

std::string verdict_text(const Verdict &v) {
  switch (v.kind) {
  case Verdict::RUNS: return "";
  case Verdict::PREFIX: return "prefix " + hex(v.prefix);
  case Verdict::NO_INSTRUCTION: return "prefix without an instruction";
  case Verdict::NO_SECOND_BYTE: return "escape 0x0f without a second byte";
  case Verdict::NO_MODRM: return opcode_name(v.op) + " without its ModR/M byte";
  case Verdict::MISSING: return opcode_name(v.op) + " is not implemented";
  case Verdict::MISSING_GROUP: return opcode_name(v.op) + " /" + std::to_string(v.reg) + " is not implemented";
  case Verdict::STUB: return opcode_name(v.op) + " is a stub";
  case Verdict::PARITY: return opcode_name(v.op) + " tests the parity flag";
  case Verdict::SIZE16:
    if (v.op >= 0x100) return "0x66 before a jcc with a 32-bit displacement";
    if (v.op == 0x68 || v.op == 0xe8 || v.op == 0xe9)
      return "0x66 before " + hex((uint8_t)v.op) + ": no 16-bit immediate or displacement";
    return "0x66 before " + hex((uint8_t)v.op) + ": no 16-bit call or return";
  }
  return "";
}

Verdict judge(const std::vector<uint8_t> &bytes, CpuModel model) {
  const bool i386 = model == CpuModel::i386;
  auto verdict = [](Verdict::Kind kind, int op = 0, int reg = 0, uint8_t prefix = 0) {
    Verdict v;
    v.kind = kind;
    v.op = op;
    v.reg = reg;
    v.prefix = prefix;
    return v;
  };
  size_t i = 0;
  bool size16 = false;
  for (; i < bytes.size(); i++) {
    if (bytes[i] == 0x66) size16 = true;
    // The i386 model takes lock (one processor: it changes nothing) and the
    // repeat prefixes; before an instruction other than a string
    // instruction those change nothing either, so tzcnt and lzcnt run as
    // bsf and bsr, as on processors before BMI.
    else if (i386 && (bytes[i] == 0xf0 || bytes[i] == 0xf2 || bytes[i] == 0xf3)) continue;
    else if (is_other_prefix(bytes[i])) return verdict(Verdict::PREFIX, 0, 0, bytes[i]);
    else break;
  }
  if (i == bytes.size()) return verdict(Verdict::NO_INSTRUCTION);
  uint8_t op = bytes[i];
  const Kind *one = one_byte_kinds(model), *two = two_byte_kinds(model);
  switch (one[op]) {
  case NO: return verdict(Verdict::MISSING, op);
  case STUB: return verdict(Verdict::STUB, op);
  case PARITY: return verdict(Verdict::PARITY, op);
  case PREFIX16: return {};  // not reached: the loop above takes 0x66
  case GROUP: {
    if (i + 1 >= bytes.size()) return verdict(Verdict::NO_MODRM, op);
    int reg = (bytes[i + 1] >> 3) & 7;
    if (!(group_allowed(op, model) >> reg & 1)) return verdict(Verdict::MISSING_GROUP, op, reg);
    return {};
  }
  case ESCAPE: {
    if (i + 1 >= bytes.size()) return verdict(Verdict::NO_SECOND_BYTE);
    uint8_t op2 = bytes[i + 1];
    switch (two[op2]) {
    case YES:
      if (size16 && op2 >= 0x80 && op2 <= 0x8f) return verdict(Verdict::SIZE16, 0x100 + op2);
      return {};
    case PARITY: return verdict(Verdict::PARITY, 0x100 + op2);
    case GROUP: {
      if (i + 2 >= bytes.size()) return verdict(Verdict::NO_MODRM, 0x100 + op2);
      uint8_t modrm = bytes[i + 2];
      int reg = (modrm >> 3) & 7;
      // cmpxchg8b has only a memory form.
      bool register_form = op2 == 0xc7 && modrm >> 6 == 3;
      if (register_form || !(group_allowed(0x100 + op2, model) >> reg & 1))
        return verdict(Verdict::MISSING_GROUP, 0x100 + op2, reg);
      return {};
    }
    default: return verdict(Verdict::MISSING, 0x100 + op2);
    }
  }
  case YES:
    if (size16) {
      switch (op) {
      case 0x68: case 0xe8: case 0xe9: case 0x9a: case 0xc2: case 0xc3: case 0xca: case 0xcb:
        return verdict(Verdict::SIZE16, op);
      default: break;
      }
    }
    return {};
  }
  return {};
}

}  // namespace

std::string opcode_subset_violation(const std::vector<uint8_t> &bytes, CpuModel model) {
  return verdict_text(judge(bytes, model));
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

// How ordinary C gets around what q86 lacks and the i386 model has.
const char *const SHIFT_LEFT64 =
    "a 64-bit shift left, or a 64-bit multiply by a constant that gcc makes of shifts and adds "
    "(x * 5, x * 0x10001, at -O0 to -O3): use quix_shl64 (quix.h) for the shift, x * quix_opaque(c) "
    "for the multiply";
const char *const SHIFT_RIGHT64 = "a 64-bit shift right: use quix_shr64, or quix_sar64 for a signed value (quix.h)";
const char *const ROTATE = "a rotate right: use quix_rotr32 or quix_rotl32 (quix.h)";
const char *const BYTE_SWAP = "a byte swap: use quix_bswap16 or quix_bswap32 (quix.h)";
const char *const BIT_TEST = "a bit test: use quix_bit(x, n) (quix.h)";
const char *const PARITY_HINT = "parity tests come from floating-point compares and __builtin_parity: "
                                "keep to integer code; __builtin_popcount(x) & 1 is the parity of x "
                                "(the runtime counts the bits)";

struct HintRow {
  int op, next;  // next: the second byte of a 0x0f opcode, or -1
  const char *hint;
};

const HintRow hint_rows[] = {
    {0x0f, 0xa4, SHIFT_LEFT64}, {0x0f, 0xa5, SHIFT_LEFT64}, {0x0f, 0xac, SHIFT_RIGHT64}, {0x0f, 0xad, SHIFT_RIGHT64},
    {0x0f, 0xa3, BIT_TEST}, {0x0f, 0xba, BIT_TEST}, {0x0f, 0xab, BIT_TEST}, {0x0f, 0xb3, BIT_TEST},
    {0x0f, 0xbb, BIT_TEST},
    {0x0f, 0xbc, "a bit scan (__builtin_ctz, __builtin_ffs): use quix_ctz32(x) (quix.h), "
                 "x ? quix_ctz32(x) + 1 : 0 for ffs"},
    {0x0f, 0xbd, "a bit scan (__builtin_clz, __builtin_clzll, __builtin_clrsb): use quix_clz32(x) (quix.h), "
                 "quix_clz32(x ^ (x >> 31)) - 1 for clrsb"},
    {0x0f, 0x8a, PARITY_HINT}, {0x0f, 0x8b, PARITY_HINT}, {0x0f, 0x9a, PARITY_HINT}, {0x0f, 0x9b, PARITY_HINT},
    {0x7a, -1, PARITY_HINT}, {0x7b, -1, PARITY_HINT},
    {0x86, -1, BYTE_SWAP}, {0x87, -1, BYTE_SWAP},
    {0x98, -1, "cwtl sign-extends %ax, as gcc widens a 16-bit value at every level (a short read through "
               "a pointer at -O0, a short result of arithmetic above): use quix_sext16 (quix.h)"},
    {0x60, -1, "pusha: push the registers one by one"}, {0x61, -1, "popa: pop the registers one by one"},
};

constexpr const char *FLOATING_POINT = "floating point: the machine has no FPU; keep to integer code";
constexpr const char *NO_INTERRUPTS = "no interrupts on this machine: end the program with quix_trap";
constexpr const char *DELIBERATE_STOP =
    "ud2 stops the run on purpose (the invalid-opcode report; SIGILL under gdb): gcc emits it for "
    "__builtin_trap and where it proved a path unreachable (a null pointer dereferenced, a missing return)";

std::string q86_hint(const std::vector<uint8_t> &bytes, const Verdict &v) {
  OpcodeBytes o = opcode_bytes(bytes);
  if (v.kind == Verdict::PREFIX && (v.prefix == 0xf2 || v.prefix == 0xf3) && o.op >= 0 &&
      is_string_instruction((uint8_t)o.op))
    return "a string instruction with rep: the kit's flags make gcc call memcpy and memset instead; "
           "in assembly, write the loop";
  if (v.kind == Verdict::PREFIX && v.prefix == 0xf0)
    return "lock (the __atomic and __sync builtins): the machine has one processor, so plain loads and "
           "stores do";
  // Otherwise a repeat prefix that the i386 model takes, as tzcnt for bsf: the
  // instruction's hint.
  if (o.op == 0x0f && o.next >= 0x40 && o.next <= 0x4f) return "cmov is not an i386 instruction: build with -march=i386";
  if (o.op == 0x0f && o.next >= 0xc8 && o.next <= 0xcf) return BYTE_SWAP;
  // Group 2 /1 is ror.
  bool group2 = o.op == 0xc0 || o.op == 0xc1 || (o.op >= 0xd0 && o.op <= 0xd3);
  if (group2 && o.next >= 0 && ((o.next >> 3) & 7) == 1) return ROTATE;
  for (const HintRow &row : hint_rows)
    if (row.op == o.op && (row.next < 0 || row.next == o.next)) return row.hint;
  return "";
}

// Why neither model runs an opcode, by its table entry (0x100 + the second
// byte on the 0x0f page). Each entry that the i386 model lacks has one: the
// checker's test walks the tables for entries without.
struct MissingHints {
  const char *hint[0x200] = {};
  constexpr void set(int from, int to, const char *text) {
    for (int op = from; op <= to; op++) hint[op] = text;
  }
  constexpr MissingHints() {
    const char *const segment = "segment registers: the machine is flat, and gcc does not use them for this kit";
    const char *const system = "a system instruction (descriptor tables, control registers, system calls, cache "
                               "control): the machine has none; a program reaches the devices through ports "
                               "(quix.h) and ends with quix_trap";
    const char *const simd = "MMX and SSE: the machine has neither; keep to integer code";
    const char *const undefined = "an opcode that no processor up to the P6 runs in a program, and gcc never "
                                  "emits: bytes of data run as code, or hand-written assembly";
    for (int op : {0x06, 0x07, 0x0e, 0x16, 0x17, 0x1e, 0x1f, 0x63, 0x8c, 0x8e, 0xc4, 0xc5}) hint[op] = segment;
    for (int op : {0x9a, 0xca, 0xcb, 0xea}) hint[op] = "a far call, jump or return: the machine is flat; only near ones run";
    for (int op : {0xcc, 0xcd, 0xce, 0xcf, 0xf1}) hint[op] = NO_INTERRUPTS;
    hint[0x62] = "bound raises an interrupt, which this machine lacks: compare the index in C";
    set(0x6c, 0x6f, "an I/O string instruction: move the data with inb/outb or inl/outl (quix.h) in a loop");
    set(0xd8, 0xdf, FLOATING_POINT);
    hint[0x9b] = FLOATING_POINT;
    hint[0xf4] = "hlt: end the program with quix_trap";
    hint[0xfa] = hint[0xfb] = system;
    hint[0x82] = undefined;
    // The 0x0f page.
    set(0x100, 0x103, system);
    set(0x105, 0x109, system);
    set(0x120, 0x127, system);
    for (int op : {0x130, 0x132, 0x133, 0x134, 0x135, 0x137, 0x1aa}) hint[op] = system;
    hint[0x10b] = DELIBERATE_STOP;
    for (int op : {0x104, 0x10a, 0x10c, 0x136, 0x139, 0x1a6, 0x1a7, 0x1b8, 0x1b9, 0x1ff}) hint[op] = undefined;
    set(0x13b, 0x13f, undefined);
    set(0x10d, 0x118, simd);  // 3DNow! and prefetch too
    set(0x128, 0x12f, simd);
    hint[0x138] = hint[0x13a] = hint[0x1ae] = simd;
    set(0x150, 0x17f, simd);
    set(0x1c2, 0x1c6, simd);
    set(0x1d0, 0x1fe, simd);
    set(0x119, 0x11d, "a hint no-op of later processors: the machine runs only nop, nopl (0f 1f) and 0f 1e (endbr32 among them)");
    for (int op : {0x1a0, 0x1a1, 0x1a8, 0x1a9, 0x1b2, 0x1b4, 0x1b5}) hint[op] = segment;
  }
};

constexpr MissingHints missing_hints;

// Why the i386 model, and so neither model, runs it.
const char *i386_hint(const Verdict &v) {
  switch (v.kind) {
  case Verdict::RUNS: return "";
  case Verdict::PREFIX:
    return "a segment override or address-size prefix: the machine is flat, and gcc does not emit them for this kit";
  case Verdict::NO_INSTRUCTION: case Verdict::NO_SECOND_BYTE: case Verdict::NO_MODRM:
    return "the bytes end inside an instruction: data at the end of the code, or a listing cut short";
  case Verdict::MISSING: return missing_hints.hint[v.op] ? missing_hints.hint[v.op] : "";
  case Verdict::MISSING_GROUP:
    if (v.op == 0xff && (v.reg == 3 || v.reg == 5)) return missing_hints.hint[0xea];
    return "an encoding that no processor up to the P6 defines (or gcc never emits): bytes of data run as code, "
           "or hand-written assembly";
  case Verdict::SIZE16:
    return "a 16-bit call, jump, return or push of an immediate: gcc does not emit them; write it without "
           "the 0x66 prefix";
  case Verdict::STUB: case Verdict::PARITY: return "";  // q86's own
  }
  return "";
}

}  // namespace

std::string opcode_subset_hint(const std::vector<uint8_t> &bytes, CpuModel model) {
  Verdict v = judge(bytes, model);
  if (v.kind == Verdict::RUNS) return "";
  if (model == CpuModel::i386) return i386_hint(v);
  // What neither model runs has the i386 model's reason.
  Verdict i386 = judge(bytes, CpuModel::i386);
  if (i386.kind != Verdict::RUNS) return i386_hint(i386);
  std::string hint = q86_hint(bytes, v);
  return hint + (hint.empty() ? "" : "; or ") + I386_MODEL_HINT;
}

bool is_deliberate_stop(const std::vector<uint8_t> &bytes) {
  Verdict v = judge(bytes, CpuModel::i386);
  return v.kind == Verdict::MISSING && v.op == 0x10b;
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
    if (reason.empty()) continue;
    bool stop = is_deliberate_stop(insn.bytes);
    findings.push_back({insn.address, insn.bytes_text, insn.text, stop ? DELIBERATE_STOP_REASON : reason,
                        insn.source, opcode_subset_hint(insn.bytes, model), false, stop});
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
