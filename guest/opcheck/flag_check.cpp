#include "flag_check.h"

#include <cstdio>
#include <unordered_map>
#include <unordered_set>

namespace {

// The flags each condition is made of.
uint8_t condition_flags(uint8_t cond) {
  switch (cond) {
  case COND_O: return FLAG_OF;
  case COND_B: return FLAG_CF;
  case COND_E: return FLAG_ZF;
  case COND_BE: return FLAG_CF | FLAG_ZF;
  case COND_S: return FLAG_SF;
  case COND_L: return FLAG_SF | FLAG_OF;
  case COND_LE: return FLAG_ZF | FLAG_SF | FLAG_OF;
  default: return 0;
  }
}

// The flags that differ on their own, in a set of differing conditions.
uint8_t differing_flags(uint8_t conds) {
  return (conds & COND_O ? FLAG_OF : 0) | (conds & COND_B ? FLAG_CF : 0) | (conds & COND_E ? FLAG_ZF : 0) |
         (conds & COND_S ? FLAG_SF : 0);
}

// The differing conditions after an instruction that writes some flags
// alike in both models. A condition made of written flags only is right
// again; one with a flag left unwritten differs if that flag differs on its
// own (SF and OF may each differ while SF != OF is right: writing one of
// them breaks that).
uint8_t after_writes(uint8_t conds, uint8_t writes) {
  if (!writes) return conds;
  uint8_t alone = differing_flags(conds), out = 0;
  for (uint8_t c = 1; c & COND_ALL; c <<= 1) {
    uint8_t flags = condition_flags(c);
    if (!(flags & writes)) out |= conds & c;
    else if (flags & ~writes & alone) out |= c;
  }
  return out;
}

// Conditions by the low four bits of jcc and setcc, halved (parity: none).
const uint8_t condition_of_code[8] = {COND_O, COND_B, COND_E, COND_BE, COND_S, 0, COND_L, COND_LE};

const char *const ALU_NAMES[8] = {"add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"};
const uint8_t ALL_FLAGS = FLAG_CF | FLAG_ZF | FLAG_SF | FLAG_OF;

// What a narrow add, sub/cmp, adc, inc/dec/neg leaves otherwise than the i386
// (tests/guest/flag_rules_test.cpp holds these to the core's rules).
uint8_t narrow_alu_differs(int alu) {
  switch (alu) {
  case 0: return COND_O | COND_E | COND_S;                      // add: the 32-bit sum
  case 5: case 7: return COND_O | COND_S;                       // sub, cmp: the 32-bit difference
  case 2: return COND_O | COND_B | COND_BE | COND_L | COND_LE;  // adc: no carry-out, OF of the 32 bits
  default: return 0;                                            // sbb and the logic: as the i386
  }
}
const uint8_t NARROW_UNARY_DIFFERS = COND_O | COND_L | COND_LE;    // inc, dec, neg: OF never set
const uint8_t MULTIPLY_DIFFERS = COND_O | COND_B | COND_BE | COND_L | COND_LE;  // CF and OF unchanged

std::string width_name(int width) { return width == 1 ? "8-bit " : width == 2 ? "16-bit " : ""; }

int32_t rel8(const std::vector<uint8_t> &b) { return (int8_t)b.back(); }
int32_t rel32(const std::vector<uint8_t> &b) {
  size_t n = b.size();
  return (int32_t)((uint32_t)b[n - 4] | (uint32_t)b[n - 3] << 8 | (uint32_t)b[n - 2] << 16 | (uint32_t)b[n - 1] << 24);
}

// A shift or rotate by count (-1: by CL): q86 sets ZF and SF from the result
// and keeps CF and OF; the i386 sets CF (and OF for a count of 1) and, for
// the shifts, ZF and SF, and changes nothing for a count of 0.
void shift_effect(FlagEffect &e, int kind, int count) {
  static const char *const names[8] = {"rol", "ror", "rcl", "rcr", "shl", "shr", "shl", "sar"};
  e.name = names[kind];
  if (count < 0) {
    e.differs = COND_ALL;
  } else if (count == 0) {
    e.differs = COND_E | COND_S | COND_BE | COND_L | COND_LE;
  } else if (kind == 0) {
    e.differs = COND_B | COND_E | COND_S | COND_BE | COND_L | COND_LE | (count == 1 ? COND_O : 0);
  } else {
    e.writes = FLAG_ZF | FLAG_SF;
    e.differs = COND_B | COND_BE | (count == 1 ? COND_O | COND_L | COND_LE : 0);
  }
}

}  // namespace

FlagEffect q86_flag_effect(const std::vector<uint8_t> &bytes, uint32_t address) {
  FlagEffect e;
  size_t i = 0;
  bool size16 = false;
  while (i < bytes.size() && bytes[i] == 0x66) size16 = true, i++;
  if (i >= bytes.size()) return e;
  const uint8_t op = bytes[i];
  const int reg = i + 1 < bytes.size() ? (bytes[i + 1] >> 3) & 7 : 0;
  const int wide = size16 ? 2 : 4;  // the width of a non-byte form
  const uint32_t next = address + (uint32_t)bytes.size();
  auto alu = [&](int kind, int width) {
    e.writes = ALL_FLAGS;
    if (kind == 2 || kind == 3) e.reads = COND_B;
    if (width < 4) e.differs = narrow_alu_differs(kind);
    e.name = width_name(width) + ALU_NAMES[kind];
  };
  auto unary = [&](const char *name, uint8_t writes, int width) {
    e.writes = writes;
    if (width < 4) e.differs = NARROW_UNARY_DIFFERS;
    e.name = width_name(width) + name;
  };
  auto multiply = [&](const char *name) {
    e.differs = MULTIPLY_DIFFERS;
    e.name = name;
  };
  if (op < 0x40 && (op & 7) <= 5) {
    alu(op >> 3, op & 1 ? wide : 1);
  } else if (op >= 0x40 && op <= 0x4f) {
    unary(op < 0x48 ? "inc" : "dec", FLAG_ZF | FLAG_SF | FLAG_OF, wide);
  } else if (op == 0x80 || op == 0x81 || op == 0x83) {
    alu(reg, op == 0x80 ? 1 : wide);
  } else if (op == 0x84 || op == 0x85 || op == 0xa8 || op == 0xa9) {
    e.writes = ALL_FLAGS;
  } else if (op == 0x69 || op == 0x6b) {
    multiply("imul");
  } else if (op >= 0x70 && op <= 0x7f) {
    e.reads = condition_of_code[(op & 0xf) >> 1];
    e.flow = FlagEffect::BRANCH;
    e.target = next + (uint32_t)rel8(bytes);
  } else if (op == 0xc0 || op == 0xc1 || (op >= 0xd0 && op <= 0xd3)) {
    int count = op <= 0xc1 ? bytes.back() & 31 : op <= 0xd1 ? 1 : -1;
    shift_effect(e, reg, count);
    int width = op & 1 ? wide : 1;
    if (width < 4 && count != 0) e.name = width_name(width) + e.name;
  } else if (op == 0xf6 || op == 0xf7) {
    int width = op == 0xf7 ? wide : 1;
    switch (reg) {
    case 0: e.writes = ALL_FLAGS; break;  // test
    case 3: unary("neg", ALL_FLAGS, width); break;
    case 4: multiply("mul"); break;
    case 5: multiply("imul"); break;
    default: break;                       // not, div, idiv
    }
  } else if (op == 0xfe || op == 0xff) {
    int width = op == 0xfe ? 1 : wide;
    if (reg <= 1) unary(reg == 0 ? "inc" : "dec", FLAG_ZF | FLAG_SF | FLAG_OF, width);
    else if (reg <= 5) e.flow = FlagEffect::END;  // call and jmp through a pointer, far or near
  } else if (op == 0x0f && i + 1 < bytes.size()) {
    uint8_t op2 = bytes[i + 1];
    if (op2 >= 0x80 && op2 <= 0x8f) {
      e.reads = condition_of_code[(op2 & 0xf) >> 1];
      e.flow = FlagEffect::BRANCH;
      e.target = next + (uint32_t)rel32(bytes);
    } else if (op2 >= 0x90 && op2 <= 0x9f) {
      e.reads = condition_of_code[(op2 & 0xf) >> 1];
    } else if (op2 == 0xaf) {
      multiply("imul");
    }
  } else if (op == 0xe3) {
    e.flow = FlagEffect::BRANCH;
    e.target = next + (uint32_t)rel8(bytes);
  } else if (op == 0xe9 || op == 0xeb) {
    e.flow = FlagEffect::JUMP;
    e.target = next + (uint32_t)(op == 0xeb ? rel8(bytes) : rel32(bytes));
  } else if (op == 0xe8 || op == 0x9a || op == 0xea || op == 0xc2 || op == 0xc3 || op == 0xca || op == 0xcb ||
             op == 0xd6) {
    e.flow = FlagEffect::END;
  }
  return e;
}

namespace {

std::string flag_list(uint8_t flags) {
  static const struct { uint8_t flag; const char *name; } names[] = {
      {FLAG_CF, "CF"}, {FLAG_ZF, "ZF"}, {FLAG_SF, "SF"}, {FLAG_OF, "OF"}};
  std::string list;
  int n = 0, total = __builtin_popcount(flags);
  for (const auto &f : names) {
    if (!(flags & f.flag)) continue;
    n++;
    if (n > 1) list += n == total ? " and " : ", ";
    list += f.name;
  }
  return list + (total == 1 ? " differs" : " differ");
}

std::string first_word(const std::string &text) {
  size_t end = text.find_first_of(" \t");
  return text.substr(0, end);
}

}  // namespace

std::vector<OpcodeFinding> check_q86_flags(const std::vector<ListedInstruction> &program) {
  const size_t n = program.size();
  std::vector<FlagEffect> effects(n);
  std::vector<bool> runs(n);
  std::unordered_map<uint32_t, size_t> at;
  at.reserve(n);
  for (size_t i = 0; i < n; i++) {
    runs[i] = opcode_subset_violation(program[i].bytes, CpuModel::q86).empty();
    if (runs[i]) effects[i] = q86_flag_effect(program[i].bytes, program[i].address);
    at.emplace(program[i].address, i);
  }
  auto index_of = [&](uint32_t address) -> size_t {
    auto it = at.find(address);
    return it == at.end() ? n : it->second;
  };
  // The instruction right after i, if the listing goes on there.
  auto following = [&](size_t i) -> size_t {
    uint32_t next = program[i].address + (uint32_t)program[i].bytes.size();
    return i + 1 < n && program[i + 1].address == next ? i + 1 : index_of(next);
  };

  std::vector<OpcodeFinding> findings;
  std::vector<std::pair<size_t, uint8_t>> work;
  std::unordered_set<uint64_t> seen;
  for (size_t origin = 0; origin < n; origin++) {
    if (!runs[origin] || !effects[origin].differs) continue;
    work.clear();
    seen.clear();
    work.push_back({following(origin), effects[origin].differs});
    while (!work.empty()) {
      auto [j, conds] = work.back();
      work.pop_back();
      if (j >= n || !runs[j] || !seen.insert((uint64_t)j << 8 | conds).second) continue;
      const FlagEffect &e = effects[j];
      if (uint8_t read = e.reads & conds) {
        uint8_t flags = 0;
        for (uint8_t c = 1; c & COND_ALL; c <<= 1)
          if (read & c) flags |= condition_flags(c) & differing_flags(conds);
        if (!flags) flags = condition_flags(read);
        char where[16];
        std::snprintf(where, sizeof where, "0x%08x", program[j].address);
        const ListedInstruction &o = program[origin];
        findings.push_back({o.address, o.bytes_text, o.text,
                            effects[origin].name + ": " + flag_list(flags) + " from the i386's, read by " +
                                first_word(program[j].text) + " at " + where,
                            o.source, I386_MODEL_HINT, true});
        break;
      }
      uint8_t left = after_writes(conds, e.writes);
      if (!left) continue;
      if (e.flow == FlagEffect::NEXT || e.flow == FlagEffect::BRANCH) work.push_back({following(j), left});
      if (e.flow == FlagEffect::BRANCH || e.flow == FlagEffect::JUMP) work.push_back({index_of(e.target), left});
    }
  }
  return findings;
}
