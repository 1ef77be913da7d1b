/*
 * Builds pseudo-random AT&T assembly sequences, each with start registers, flags and a memory
 * seed, that the harness can run on the host and in the emulator. sequence() resets the state the
 * emitters share, then calls any() repeatedly, which draws an instruction kind by weight. The
 * chosen emitter appends text to `out`, often with set-up instructions first, so that addresses
 * stay inside the data area and quotients fit. The shared state records writable registers, pushed
 * bytes, an open frame and the flags that still agree between both sides. What is left of those
 * flags becomes the sequence's compare mask.
 */
#include "generator.h"

#include <random>
#include <sstream>

namespace {

// Indexed by register number as x86 encodes it; the enum below, the bits of `writable` and
// Sequence::regs use the same order.
const char *const names32[8] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
const char *const names16[8] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
const char *const names8[8] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
enum { EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI };

// A condition suffix for setcc, jcc and cmovcc. condition() offers it only while the flags in
// `needs` are all comparable, since otherwise host and emulator could take different branches.
struct Condition {
  const char *name;
  // F_LT stands for the single fact SF != OF. It can be comparable while SF and OF themselves are
  // not, so l and ge ask for F_LT alone.
  uint8_t needs;
};
const Condition conditions[] = {
    {"o", F_OF},  {"no", F_OF}, {"b", F_CF},  {"ae", F_CF}, {"e", F_ZF},         {"ne", F_ZF},
    {"be", F_CF | F_ZF}, {"a", F_CF | F_ZF}, {"s", F_SF}, {"ns", F_SF}, {"l", F_LT}, {"ge", F_LT},
    {"le", F_ZF | F_LT}, {"g", F_ZF | F_LT},
};

// Values at the sign and carry boundaries of 8, 16 and 32 bits, which uniform 32-bit draws would
// almost never hit.
const uint32_t special_values[] = {0,      1,      2,          0x7f,       0x80,       0xff,      0x100,
                                   0x7fff, 0x8000, 0xffff,     0x10000,    0x7fffffff, 0x80000000,
                                   0x80000001, 0xfffffffe, 0xffffffff, 0xffffff80, 0xffff8000};

char suffix(int width) { return width == 1 ? 'b' : width == 2 ? 'w' : 'l'; }

std::string hex(uint32_t v) {
  std::ostringstream s;
  s << "0x" << std::hex << v;
  return s.str();
}

// One instance serves a whole batch: sequence() resets the per-sequence state, while the random
// stream and the label counter run on.
class Generator {
 public:
  Generator(uint32_t seed, bool i386) : rng(seed), i386(i386) {}

  Sequence sequence(const std::string &name) {
    Sequence s;
    s.name = name;
    out.str("");
    defined = F_ALL;
    depth = 0;
    // esp and ebp stay out: memory operands, pushes and frames address through them, so a random
    // value in either would send accesses outside the area.
    writable = 1 << EAX | 1 << ECX | 1 << EDX | 1 << EBX | 1 << ESI | 1 << EDI;
    in_frame = false;
    simple_only = false;
    flag_users = true;
    // Gives 8 to 24 calls of any(). That is not an instruction count: some emitters return without
    // output, others write a whole block.
    int n = 8 + (int)pick(17);
    for (int i = 0; i < n; i++) any();
    s.assembly = out.str();
    for (int r = 0; r < 8; r++) s.regs[r] = value();
    // Must follow the loop above, which gave esp and ebp random values as well.
    set_standard_frame(s);
    s.eflags = (chance(50) ? EF_CF : 0) | (chance(50) ? EF_ZF : 0) | (chance(50) ? EF_SF : 0) |
               (chance(50) ? EF_OF : 0) | (chance(25) ? EF_DF : 0);
    s.memory_seed = (uint32_t)rng();
    // Under the i386 model flags() leaves `defined` alone, so this is F_ALL there.
    s.compared = defined;
    s.i386 = i386;
    if (i386) s.eflags |= (chance(50) ? EF_PF : 0) | (chance(50) ? EF_AF : 0);
    return s;
  }

 private:
  std::mt19937 rng;
  bool i386;
  std::ostringstream out;
  uint8_t defined = F_ALL;  // flags on which host and emulator still agree
  int depth = 0;            // bytes pushed since the start
  uint8_t writable = 0;     // registers the sequence may change
  bool in_frame = false;    // ebp points at a frame near the stack
  bool simple_only = false; // no stack or control transfer (bodies of jumps, loops, calls)
  bool flag_users = true;   // adc, sbb, setcc, jcc allowed
  // Not reset by sequence(): the harness assembles a batch as one source, where a repeated label
  // would be a redefinition.
  int labels = 0;

  // n must not be zero; the result lies in 0 to n - 1.
  uint32_t pick(uint32_t n) { return (uint32_t)(rng() % n); }
  bool chance(int percent) { return (int)pick(100) < percent; }
  // Both ends are included: range(-128, 127) draws pick(256) and adds 0 to 255 to -128.
  int32_t range(int32_t lo, int32_t hi) { return lo + (int32_t)pick((uint32_t)(hi - lo + 1)); }

  // Half the values are uniform, three in ten come from the boundary table and the rest lie below
  // 0x1000.
  uint32_t value() {
    uint32_t k = pick(10);
    if (k < 5) return (uint32_t)rng();
    if (k < 8) return special_values[pick(sizeof special_values / sizeof special_values[0])];
    return pick(0x1000);
  }

  void emit(const std::string &line) { out << "    " << line << "\n"; }
  std::string label() { return ".L" + std::to_string(labels++); }
  void place(const std::string &l) { out << l << ":\n"; }

  // Flag bookkeeping: `set` become comparable, `lost` stop being so.
  void flags(uint8_t set, uint8_t lost) {
    if (i386) return;  // compared after every instruction, as the i386 defines them
    // `lost` is removed before `set` is added, so a flag named in both ends up comparable.
    defined = (uint8_t)((defined & ~lost) | set);
    // When SF and OF each agree, SF != OF agrees too, which makes the signed conditions available
    // again.
    if ((defined & F_SF) && (defined & F_OF)) defined |= F_LT;
  }
  void flags_all() { flags(F_ALL, 0); }

  bool can_write(int reg) const { return writable >> reg & 1; }
  // Draws until a permitted register comes up. It ends because sequence() allows six registers and
  // the loops take away ecx alone.
  int writable_reg() {
    for (;;) {
      int r = (int)pick(8);
      if (can_write(r)) return r;
    }
  }
  // Register operand of a width by index: for width 1 index 4..7 are AH..BH.
  std::string reg_name(int width, int index) {
    return std::string("%") + (width == 4 ? names32 : width == 2 ? names16 : names8)[index];
  }
  // A byte index stands for part of the register numbered index & 3. Index 5, ch, is therefore
  // allowed only when ecx is writable.
  int writable_index(int width) {
    for (;;) {
      int i = (int)pick(8);
      if (can_write(width == 1 ? (i & 3) : i)) return i;
    }
  }
  std::string dest_reg(int width) { return reg_name(width, writable_index(width)); }
  // Reads may name any register, esp and ebp included, since reading cannot upset the stack or the
  // frame.
  std::string src_reg(int width) { return reg_name(width, (int)pick(8)); }

  // Narrow widths mix full bit patterns with -128..127, and width 4 draws that small range in 40
  // percent of cases. Small values let the assembler pick its sign-extended 8-bit immediate forms,
  // larger ones need the full-size encoding.
  std::string imm(int width) {
    uint32_t v = value();
    if (width == 1) v = chance(50) ? v & 0xff : (uint32_t)range(-128, 127);
    else if (width == 2) v = chance(50) ? v & 0xffff : (uint32_t)range(-128, 127);
    else if (chance(40)) v = (uint32_t)range(-128, 127);
    return "$" + std::to_string((int32_t)v);
  }

  // A memory operand inside the data area. Writes stay below the stack
  // (0x200700 and up), so return addresses and saved frames survive.
  std::string mem(bool write) {
    // The indexed kinds emit an andl themselves, which changes a register and the flags. Callers
    // must therefore have the operand text before they emit the instruction that uses it, and
    // before they choose anything that depends on `defined`. A kind that is not allowed here is
    // drawn again.
    for (;;) {
      switch (pick(5)) {
      case 0:
        // Inside a frame ebp points near the stack, so a write relative to it could hit a saved
        // ebp or a return address.
        if (in_frame && write) continue;
        if (chance(50)) return std::to_string(range(-128, 127)) + "(%ebp)";
        return std::to_string(range(-0x400, write ? 0x2f0 : 0x3f0)) + "(%ebp)";
      case 1:
        // A 4-byte write at the highest offset, 0x6f0, ends at 0x6f3 and so stays under the stack
        // at 0x700.
        return hex(AREA_BASE + (uint32_t)range(0, write ? 0x6f0 : 0xff0));
      case 2:
        if (write) continue;
        // Offsets run from 0 to 31 * 4 + 3 = 127, unaligned ones included.
        return std::to_string(range(0, 0x1f) * 4 + range(0, 3)) + "(%esp)";
      case 3: {
        if (in_frame && write) continue;
        int r = writable_reg();
        // Bounds the index to 60. With scale 8 and displacement 127 the operand lies at most 480 +
        // 127 = 607 bytes above ebp, within the 0x2f0 that the plain ebp form allows for writes.
        emit("andl $0x3c, %" + std::string(names32[r]));
        flags_all();
        return std::to_string(range(-128, 127)) + "(%ebp,%" + names32[r] + "," + std::to_string(1 << pick(4)) + ")";
      }
      default: {
        int r = writable_reg();
        // Bounds the index to 124, so the highest address is offset 0x10f + 124 * 8 = 0x4ef, low
        // enough for writes too.
        emit("andl $0x7c, %" + std::string(names32[r]));
        flags_all();
        return hex(AREA_BASE + 0x100 + pick(0x10)) + "(,%" + names32[r] + "," + std::to_string(1 << pick(4)) + ")";
      }
      }
    }
  }

  int width() {
    uint32_t k = pick(10);
    return k < 6 ? 4 : k < 8 ? 1 : 2;
  }

  // Picks among the conditions whose flags are comparable at this point of the text, so it must be
  // called after any operand set-up that changes flags. Parity is offered under the i386 model
  // only.
  const Condition *condition() {
    static const Condition parity[] = {{"p", 0}, {"np", 0}};
    if (i386 && chance(12)) return &parity[pick(2)];
    const Condition *ok[16];
    int n = 0;
    for (const Condition &c : conditions)
      if ((defined & c.needs) == c.needs) ok[n++] = &c;
    // Null means that no condition is usable: setcc() then drops its instruction, while
    // forward_jump() emits a cmpl and asks again.
    return n ? ok[pick(n)] : nullptr;
  }

  // Flags after an ALU operation at a width: the 32-bit forms agree with the
  // hardware, the narrow ones only where the machine's flag rules allow.
  void alu_flags(const std::string &op, int width) {
    // Narrow logical operations count as agreeing in all flags. Narrow sub and cmp lose SF and OF
    // one by one but keep F_LT, so a signed branch after them is still possible.
    if (width == 4 || op == "or" || op == "and" || op == "xor") flags_all();
    else if (op == "add") flags(F_CF, F_ZF | F_SF | F_OF | F_LT);
    else if (op == "sub" || op == "cmp") flags(F_CF | F_ZF | F_LT, F_SF | F_OF);
    else flags(F_ZF | F_SF, F_CF | F_OF | F_LT);  // adc, sbb
  }

  void alu() {
    static const char *const ops[] = {"add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"};
    std::string op = ops[pick(8)];
    // The carry-in of adc and sbb would differ between rounds of a loop.
    if (!flag_users && (op == "adc" || op == "sbb")) op = op == "adc" ? "add" : "sub";
    int w = width();
    std::string s = op + suffix(w) + " ";
    bool reads_only = op == "cmp";
    std::string line;
    switch (pick(5)) {
    // {load} asks the assembler for the encoding with the register destination in the reg field; a
    // register-to-register form otherwise gets the store encoding.
    case 0: line = (chance(30) ? "{load} " : "") + s + src_reg(w) + ", " + (reads_only ? src_reg(w) : dest_reg(w)); break;
    case 1: { std::string m = mem(false); line = s + m + ", " + (reads_only ? src_reg(w) : dest_reg(w)); break; }
    case 2: { std::string m = mem(!reads_only); line = s + src_reg(w) + ", " + m; break; }
    case 3: line = s + imm(w) + ", " + (reads_only ? src_reg(w) : dest_reg(w)); break;
    default: { std::string m = mem(!reads_only); line = s + imm(w) + ", " + m; break; }
    }
    // adc and sbb take CF into their result, so a CF that differs would spread into registers or
    // memory. Comparing two registers makes the flags agree and changes no register, which keeps
    // an index set up by mem() intact. The test comes after the operands are built, because mem()
    // may already have restored the flags.
    if ((op == "adc" || op == "sbb") && !(defined & F_CF)) {
      emit("cmpl " + src_reg(4) + ", " + src_reg(4));
      flags_all();
    }
    emit(line);
    alu_flags(op, w);
  }

  void test() {
    int w = width();
    std::string s = std::string("test") + suffix(w) + " ";
    switch (pick(4)) {
    case 0: emit(s + src_reg(w) + ", " + src_reg(w)); break;
    case 1: { std::string m = mem(false); emit(s + src_reg(w) + ", " + m); break; }
    case 2: emit(s + imm(w) + ", " + src_reg(w)); break;
    default: { std::string m = mem(false); emit(s + imm(w) + ", " + m); break; }
    }
    // test computes flags as and does, so they agree at the narrow widths as well.
    flags_all();
  }

  std::string dest_operand(int w) { return chance(65) ? dest_reg(w) : mem(true); }
  std::string src_operand(int w) { return chance(65) ? src_reg(w) : mem(false); }

  void unary() {
    static const char *const ops[] = {"inc", "dec", "neg", "not"};
    int w = width(), k = (int)pick(4);
    emit(ops[k] + std::string(1, suffix(w)) + " " + dest_operand(w));
    // not changes no flags. inc and dec leave CF as it was, so below CF is in neither set for them
    // and keeps its earlier standing; neg does define it.
    if (k == 3) return;
    // At 8 and 16 bits OF of these follows the 32-bit value, not the hardware.
    if (w == 4) flags(k == 2 ? F_ALL : F_ZF | F_SF | F_OF | F_LT, 0);
    else flags(F_ZF | F_SF | (k == 2 ? F_CF : 0), F_OF | F_LT);
  }

  void shift() {
    static const char *const ops[] = {"shl", "shr", "sar", "rol"};
    std::string op = ops[pick(4)];
    int w = width();
    std::string d;
    int count;
    std::string line;
    uint32_t k = pick(3);
    // Inside a loop body ecx holds the round count, so the cl form falls back to an immediate
    // count.
    if (k == 2 && !can_write(ECX)) k = 1;
    if (k == 0) {
      d = dest_operand(w);
      count = 1;
      line = op + suffix(w) + " $1, " + d;
    } else if (k == 1) {
      d = dest_operand(w);
      count = range(0, 31);
      line = op + suffix(w) + " $" + std::to_string(count) + ", " + d;
    } else {
      // Counts from 32 up exercise the masking to five bits: 33 shifts by 1, and 32 acts as a zero
      // count.
      count = chance(25) ? range(32, 63) : range(0, 31);
      d = dest_operand(w);  // its address set-up may use ecx: set cl after it
      emit("movb $" + std::to_string(count) + ", %cl");
      line = op + suffix(w) + " %cl, " + d;
    }
    emit(line);
    // CF and OF after shifts, and every flag after the rotate, follow other
    // rules than the hardware's; a zero count changes no flag on hardware.
    if (op == "rol" || (count & 31) == 0) flags(0, F_ALL);
    else flags(F_ZF | F_SF, F_CF | F_OF | F_LT);
  }

  void multiply() {
    int w = width();
    uint32_t k = pick(4);
    // The one-operand form writes edx:eax, or just ax at width 1, hence the different demands on
    // edx.
    if (k == 0 && can_write(EAX) && (w == 1 || can_write(EDX))) {
      emit(std::string(chance(50) ? "mul" : "imul") + suffix(w) + " " + src_operand(w));
    } else if (k == 1 && w != 1) {
      std::string src = src_operand(w);
      emit(std::string("imul") + suffix(w) + " " + src + ", " + dest_reg(w));
    } else {
      // imul with an immediate has no byte form, so width 1 becomes 4.
      if (w == 1) w = 4;
      std::string src = src_operand(w);
      std::string i = chance(50) ? "$" + std::to_string(range(-128, 127)) : imm(w);
      emit(std::string("imul") + suffix(w) + " " + i + ", " + src + ", " + dest_reg(w));
    }
    // After a multiplication no flag counts as comparable, so a later flag user must wait for an
    // instruction that defines its flags again.
    flags(0, F_ALL);
  }

  // Divisions set up so that the quotient fits: no divide error on hardware.
  void divide() {
    if (!can_write(EAX) || !can_write(EDX)) return;
    int w = width();
    int r;
    // eax and edx hold the dividend, so the divisor needs another register.
    do r = writable_reg(); while (r == EAX || r == EDX);
    bool is_signed = chance(50), negative = chance(50);
    std::string divisor;
    if (w == 4) {
      std::string rn = std::string("%") + names32[r];
      if (!is_signed) {
        // An unsigned quotient fits in 32 bits when edx is below the divisor. Either edx is 0 and
        // the divisor is made non-zero, or edx is cut to at most 0x7fffffff and the divisor raised
        // to at least 0x80000000.
        if (chance(50)) emit("xorl %edx, %edx"), emit("orl $1, " + rn);
        else emit("andl $0x7fffffff, %edx"), emit("orl $0x80000000, " + rn);
      } else {
        // The dividend is eax sign-extended, so only divisors 0 and -1 could raise a divide error.
        // A negative divisor gets its low bit cleared, which turns 0xffffffff (-1) into 0xfffffffe
        // (-2); a positive one gets bit 1 set and is at least 2.
        emit("cltd");
        if (negative) emit("orl $0x80000000, " + rn), emit("andl $0xfffffffe, " + rn);
        else emit("andl $0x7fffffff, " + rn), emit("orl $2, " + rn);
      }
      divisor = rn;
    } else if (w == 2) {
      std::string rn = std::string("%") + names16[r];
      // With dx zero the quotient is at most ax, and the orw rules out a zero divisor.
      if (!is_signed) emit("xorw %dx, %dx"), emit("orw $1, " + rn);
      else {
        emit("cwtd");
        if (negative) emit("orw $0x8000, " + rn), emit("andw $0xfffe, " + rn);
        else emit("andw $0x7fff, " + rn), emit("orw $2, " + rn);
      }
      divisor = rn;
    } else {
      if (r > EBX) r = ECX + (int)pick(3);  // cl dl bl, and their high bytes below
      // The step above can turn esi or edi into ecx, which a loop body may not write.
      if (!can_write(r)) return;
      int index = chance(50) ? r : r + 4;
      std::string rn = std::string("%") + names8[index];
      if (!is_signed) emit("movb $0, %ah"), emit("orb $1, " + rn);
      else {
        // Same scheme on bytes: -128 / -1 = 128 would not fit al, whereas with the low bit cleared
        // the divisor is -2 at the nearest and gives 64.
        emit("movsbw %al, %ax");
        if (negative) emit("orb $0x80, " + rn), emit("andb $0xfe, " + rn);
        else emit("andb $0x7f, " + rn), emit("orb $2, " + rn);
      }
      divisor = rn;
    }
    // Copies the prepared divisor to memory to cover the memory operand form. This needs a write
    // relative to ebp, hence not inside a frame.
    if (w != 1 && !in_frame && chance(40)) {
      std::string m = std::to_string(range(-0x400, 0x2f0)) + "(%ebp)";
      emit(std::string("mov") + suffix(w) + " " + divisor + ", " + m);
      divisor = m;
    }
    emit(std::string(is_signed ? "idiv" : "div") + suffix(w) + " " + divisor);
    flags(0, F_ALL);
  }

  void move() {
    int w = width();
    std::string s = std::string("mov") + suffix(w) + " ";
    switch (pick(8)) {
    case 0: emit((chance(30) ? "{load} " : "") + s + src_reg(w) + ", " + dest_reg(w)); break;
    case 1: { std::string m = mem(false); emit(s + m + ", " + dest_reg(w)); break; }
    case 2: { std::string m = mem(true); emit(s + src_reg(w) + ", " + m); break; }
    case 3: emit(s + imm(w) + ", " + dest_reg(w)); break;
    case 4: { std::string m = mem(true); emit(s + imm(w) + ", " + m); break; }
    // This case and the next pair the accumulator with an absolute address, for which x86 has
    // short encodings of their own. The load may touch the whole range up to 0x1000, the store
    // stays below the stack.
    case 5:
      if (!can_write(EAX)) return;
      emit(s + hex(AREA_BASE + pick(0x1000 - 4)) + ", " + reg_name(w, 0));
      break;
    case 6: emit(s + reg_name(w, 0) + ", " + hex(AREA_BASE + pick(0x6f0))); break;
    default: {
      static const char *const ext[] = {"movzbl", "movzwl", "movsbl", "movswl", "movzbw", "movsbw"};
      int e = (int)pick(6);
      // Entries 1 and 3 read a word, the others a byte; entries 4 and 5 write a 16-bit register.
      int src_w = (e == 1 || e == 3) ? 2 : 1;
      std::string src = src_operand(src_w);
      emit(std::string(ext[e]) + " " + src + ", " + dest_reg(e >= 4 ? 2 : 4));
      break;
    }
    }
  }

  // lea computes an address without accessing memory, so arbitrary registers and displacements are
  // fine here. It changes no flags either, and `defined` stays as it is.
  void lea() {
    std::string base = std::string("%") + names32[pick(8)];
    int i;
    // esp cannot be encoded as an index register.
    do i = (int)pick(8); while (i == ESP);
    std::string index = std::string("%") + names32[i];
    std::string disp = chance(50) ? std::to_string(range(-128, 127)) : std::to_string((int32_t)value());
    std::string scale = std::to_string(1 << pick(4));
    std::string addr;
    switch (pick(4)) {
    case 0: addr = "(" + base + ")"; break;
    case 1: addr = disp + "(" + base + ")"; break;
    case 2: addr = disp + "(," + index + "," + scale + ")"; break;
    default: addr = disp + "(" + base + "," + index + "," + scale + ")"; break;
    }
    bool narrow = chance(20);
    emit(std::string(narrow ? "leaw " : "leal ") + addr + ", " + dest_reg(narrow ? 2 : 4));
  }

  void stack() {
    if (simple_only) return;
    // With fewer than 8 bytes pushed it always pushes, so a pop of 4 bytes cannot rise above the
    // starting stack. From 96 bytes on it pushes no more, which bounds the growth downwards.
    bool push = depth < 8 || (depth < 96 && chance(60));
    if (push) {
      switch (pick(6)) {
      case 0: emit("pushl " + src_reg(4)); depth += 4; break;
      case 1: emit("pushl " + imm(4)); depth += 4; break;
      case 2: emit("pushl " + mem(false)); depth += 4; break;
      case 3: emit("pushw " + src_reg(2)); depth += 2; break;
      case 4: emit("pushw $" + std::to_string(range(-128, 127))); depth += 2; break;
      // The pop loads the esp value from before the push, so the stack ends where it began and
      // depth does not change.
      default: emit("pushl %esp"); emit("popl %esp"); break;
      }
    } else if (!in_frame) {
      // Reached outside frames only: within one, a pop could go past the locals into the saved
      // ebp, while extra pushes are dropped by leave.
      switch (pick(3)) {
      case 0: emit("popl " + dest_reg(4)); depth -= 4; break;
      case 1: emit("popl " + mem(true)); depth -= 4; break;
      default: emit("popw " + dest_reg(2)); depth -= 2; break;
      }
    }
  }

  void setcc() {
    if (!flag_users) return;
    // The operand comes before the condition, because mem() may emit an andl that changes which
    // flags are set and comparable.
    std::string d = chance(60) ? dest_reg(1) : mem(true);
    const Condition *c = condition();
    if (!c) return;
    emit(std::string("set") + c->name + " " + d);
  }

  void sign_extend() {
    if (!can_write(EDX)) return;
    emit(chance(70) ? "cltd" : "cwtd");
  }

  void string_move() {
    if (!can_write(ESI) || !can_write(EDI)) return;
    // DF may have either value at the start. Three 4-byte moves touch from 8 bytes below the
    // pointer to 11 above it, so the 0x10 margin covers the downward case and the upper limits the
    // other.
    emit("movl $" + hex(AREA_BASE + 0x10 + pick(0xfe0)) + ", %esi");
    emit("movl $" + hex(AREA_BASE + 0x10 + pick(0x5e0)) + ", %edi");
    static const char *const moves[] = {"movsb", "movsw", "movsl"};
    for (uint32_t n = 1 + pick(3); n; n--) emit(moves[pick(3)]);
  }

  // A few instructions without stack use or control transfer.
  void body(int n, uint8_t writable_here) {
    bool saved_simple = simple_only;
    uint8_t saved_writable = writable;
    // any() now replaces stack and control transfer kinds by alu(). Callers rely on this: a body
    // can be skipped, repeated or returned from without `depth` going wrong.
    simple_only = true;
    // Loops pass a mask without ecx here, so that the body cannot overwrite the round count.
    writable = writable_here;
    for (int i = 0; i < n; i++) any();
    simple_only = saved_simple;
    writable = saved_writable;
  }

  void forward_jump() {
    std::string skip = label();
    uint32_t k = pick(4);
    if (k == 0) {
      emit(std::string(chance(30) ? "{disp32} " : "") + "jmp " + skip);
      // The skipped body still updates `defined` as it is generated; restoring the value keeps
      // flags it never computed from counting as comparable.
      uint8_t saved = defined;
      body(1 + (int)pick(3), writable);  // never runs
      defined = saved;
      place(skip);
      return;
    }
    int length = 1 + (int)pick(4);
    if (k == 1) {
      emit("jecxz " + skip);
      length = 1;  // jecxz reaches 127 bytes at most
    } else {
      // After the cmpl all flags agree, so the second call of condition() cannot return null.
      const Condition *c = flag_users ? condition() : nullptr;
      if (!c) {
        emit("cmpl " + src_reg(4) + ", " + src_reg(4));
        flags_all();
        c = condition();
      }
      emit(std::string(chance(30) ? "{disp32} " : "") + "j" + c->name + " " + skip);
    }
    // The body may or may not run, so at the label only flags comparable on both paths count. If
    // the body ends in a multiplication nothing is left, and if it makes CF comparable that holds
    // only when CF already was.
    uint8_t before = defined;
    body(length, writable);
    defined &= before;
    place(skip);
  }

  void loop() {
    if (!can_write(ECX)) return;
    std::string top = label();
    // 1 to 5 rounds; a count of zero would make the decl wrap and the loop run about 2^32 times.
    emit("movl $" + std::to_string(1 + pick(5)) + ", %ecx");
    place(top);
    bool saved_users = flag_users;
    flag_users = false;  // the flags at the top differ between the first and later rounds
    body(1 + (int)pick(4), (uint8_t)(writable & ~(1 << ECX)));
    flag_users = saved_users;
    // decl defines ZF for the jnz but leaves CF alone, so CF keeps the standing the body gave it.
    emit("decl %ecx");
    flags(F_ZF | F_SF | F_OF | F_LT, 0);
    emit("jnz " + top);
  }

  void call() {
    // Text order is the call, a jmp to `after`, the target with its body and ret, then `after`.
    // The ret lands on the jmp, which keeps control from running into the target a second time.
    std::string target = label(), after = label();
    bool with_argument = chance(30);
    // The callee removes this argument with ret $4, so the whole call is balanced and depth needs
    // no update.
    if (with_argument) emit("pushl " + imm(4));
    uint32_t k = pick(3);
    if (k == 0) {
      emit("call " + target);
    } else if (k == 1) {
      std::string r = std::string("%") + names32[writable_reg()];
      // The code address lands in a register that is compared later. That works because a slot has
      // the same address on the host and in the emulator.
      emit("movl $" + target + ", " + r);
      emit("call *" + r);
    } else {
      std::string m = hex(AREA_BASE + pick(0x6f0));
      emit("movl $" + target + ", " + m);
      emit("call *" + m);
    }
    emit("jmp " + after);
    place(target);
    body(1 + (int)pick(4), writable);
    emit(with_argument ? "ret $4" : "ret");
    place(after);
  }

  void jump_table() {
    int r = writable_reg();
    std::string table = label(), end = label(), targets[4];
    for (std::string &t : targets) t = label();
    // Limits the index to 0..3, the four entries of the table.
    emit("andl $3, %" + std::string(names32[r]));
    flags_all();
    emit("jmp *" + table + "(,%" + names32[r] + ",4)");
    place(table);
    // The table lies in the code right after the unconditional jmp, so it is read as data and
    // never executed.
    emit(".long " + targets[0] + ", " + targets[1] + ", " + targets[2] + ", " + targets[3]);
    // One of the four bodies runs, so each starts from the same flag state, and after `end` only
    // the flags comparable at the end of all four remain.
    uint8_t start = defined, common = F_ALL;
    for (const std::string &t : targets) {
      place(t);
      defined = start;
      body(1 + (int)pick(3), writable);
      common &= defined;
      emit("jmp " + end);
    }
    defined = common;
    place(end);
  }

  void frame() {
    // Frames do not nest, and none opens above 64 pushed bytes, which limits how far the stack can
    // reach down.
    if (in_frame || depth > 64) return;
    // pushw and leavew save and restore just the low half of ebp. Its upper half is then that of
    // the stack pointer, so ebp comes back whole only while both share their upper 16 bits.
    bool narrow = chance(25);
    emit(narrow ? "pushw %bp" : "pushl %ebp");
    emit("movl %esp, %ebp");
    emit("subl $" + std::to_string(4 * pick(8)) + ", %esp");
    flags_all();
    int saved_depth = depth;
    // While this is set, mem() makes no ebp-relative writes and stack() does not pop.
    in_frame = true;
    for (int n = 2 + (int)pick(4); n; n--) {
      if (chance(25)) stack();
      else body(1, writable);
    }
    in_frame = false;
    // leave resets esp from ebp and so discards whatever was pushed inside the frame.
    depth = saved_depth;
    emit(narrow ? "leavew" : "leave");
  }

  // The i386 model's instructions beyond q86's rows.
  std::string operand_of(int w, bool write) { return chance(60) ? (write ? dest_reg(w) : src_reg(w)) : mem(write); }
  // For instructions without a byte form, such as shld, bt, bsf and cmov.
  int wide() { return chance(50) ? 4 : 2; }

  void rotate() {
    static const char *const ops[] = {"rol", "ror", "rcl", "rcr", "shl", "shr", "sar", "sal"};
    std::string op = ops[pick(8)];
    int w = width();
    std::string d = dest_operand(w);
    switch (pick(3)) {
    case 0: emit(op + suffix(w) + " " + d); break;
    case 1: emit(op + suffix(w) + " $" + std::to_string(range(0, 40)) + ", " + d); break;
    default:
      // Loading cl would destroy a destination in cl, ch or cx. A destination %ecx passes and
      // simply has the count in its low byte. If ecx is the index of a memory operand it becomes
      // at most 70, and 70 * 8 + 127 = 687 bytes is still within reach of ebp writes.
      if (!can_write(ECX) || d.find("%c") != std::string::npos) return;
      emit("movb $" + std::to_string(range(0, 70)) + ", %cl");
      emit(op + suffix(w) + " %cl, " + d);
    }
  }

  void double_shift() {
    int w = wide();
    std::string op = chance(50) ? "shld" : "shrd", d = dest_operand(w), src = src_reg(w);
    // A 16-bit shift by more than 16 leaves the destination undefined.
    int count = w == 2 ? range(0, 16) + (chance(30) ? 32 : 0) : range(0, 63);
    // The immediate form serves whenever loading cl would clobber an operand named through cl, ch
    // or cx, or when ecx belongs to a loop.
    if (chance(50) || !can_write(ECX) || d.find("%c") != std::string::npos || src.find("%c") != std::string::npos) {
      emit(op + suffix(w) + " $" + std::to_string(count) + ", " + src + ", " + d);
    } else {
      emit("movb $" + std::to_string(count) + ", %cl");
      emit(op + suffix(w) + " %cl, " + src + ", " + d);
    }
  }

  void bit_op() {
    static const char *const ops[] = {"bt", "bts", "btr", "btc"};
    std::string op = ops[pick(4)];
    int w = wide();
    std::string d = op == "bt" ? operand_of(w, false) : operand_of(w, true);
    // An immediate bit number is taken modulo the operand width, so unlike a register offset it
    // cannot leave the operand.
    if (chance(50)) {
      emit(op + suffix(w) + " $" + std::to_string(range(0, 255)) + ", " + d);
      return;
    }
    // A register offset (-64..255 bits: -8..+32 bytes) reaches past a
    // memory operand: take one far enough inside the area.
    if (d[0] != '%') d = hex(AREA_BASE + 8 + (uint32_t)range(0, op == "bt" ? 0xfb8 : 0x6c8));
    int r = writable_index(w);
    // The mov below would overwrite the destination if both were the same register, so that draw
    // is dropped.
    if (d.find(reg_name(w, r)) != std::string::npos || d.find(names32[r]) != std::string::npos) return;
    emit(std::string("mov") + suffix(w) + " $" + std::to_string(range(-64, 255)) + ", " + reg_name(w, r));
    emit(op + suffix(w) + " " + reg_name(w, r) + ", " + d);
  }

  void bit_scan() {
    int w = wide();
    // A zero source, which leaves the destination as it was, is zeroed
    // first: it must be an operand a write may reach (never the frame).
    bool zero = chance(15);
    std::string src = operand_of(w, zero);
    if (zero) emit(std::string("mov") + suffix(w) + " $0, " + src);
    emit(std::string(chance(50) ? "bsf" : "bsr") + suffix(w) + " " + src + ", " + dest_reg(w));
  }

  void exchange() {
    int w = width();
    // lock is valid only with a memory destination and raises an invalid opcode fault with a
    // register. The cases below tell them apart by the first character, as register operands start
    // with %.
    bool locked = chance(30);
    switch (pick(4)) {
    case 0: emit(std::string("xchg") + suffix(w) + " " + dest_reg(w) + ", " + dest_reg(w)); break;
    case 1: { std::string m = mem(true); emit(std::string(locked ? "lock " : "") + "xchg" + suffix(w) + " " + dest_reg(w) + ", " + m); break; }
    case 2: {
      std::string d = operand_of(w, true);
      emit(std::string(d[0] != '%' && locked ? "lock " : "") + "xadd" + suffix(w) + " " + dest_reg(w) + ", " + d);
      break;
    }
    default: {
      if (!can_write(EAX)) return;
      std::string d = operand_of(w, true);
      // Equal to the accumulator now and then; not where eax indexes d.
      if (chance(40) && d.find(",%eax") == std::string::npos)
        emit(std::string("mov") + suffix(w) + " " + d + ", " + reg_name(w, 0));
      emit(std::string(d[0] != '%' && locked ? "lock " : "") + "cmpxchg" + suffix(w) + " " + dest_reg(w) + ", " + d);
    }
    }
  }

  void cmpxchg8b() {
    if (!can_write(EAX) || !can_write(EDX)) return;
    std::string m = hex(AREA_BASE + 8 * pick(0xd0));
    // Loading edx:eax from the operand makes the comparison succeed, so ecx:ebx gets stored;
    // otherwise the values mostly differ and edx:eax is loaded instead.
    if (chance(40)) emit("movl " + m + ", %eax"), emit("movl " + m + "+4, %edx");
    emit(std::string(chance(30) ? "lock " : "") + "cmpxchg8b " + m);
  }

  void single() {
    static const char *const ops[] = {"clc", "stc", "cmc", "cld", "std", "lahf", "sahf", "cbtw", "cwtl",
                                      "nop", "nopl (%eax)", "nopw 0x10(%eax,%eax,1)", "endbr32", ".byte 0x0f, 0x1e, 0xc8",
                                      "daa", "das", "aaa", "aas", "aam", "aad", "xlat", "bswap"};
    std::string op = ops[pick(sizeof ops / sizeof ops[0])];
    bool uses_eax = op == "lahf" || op == "cbtw" || op == "cwtl" || op == "daa" || op == "das" || op == "aaa" ||
                    op == "aas" || op == "aam" || op == "aad" || op == "xlat";
    if (uses_eax && !can_write(EAX)) return;
    // aam divides by its immediate, so zero would raise a divide error; aad multiplies and may
    // take zero.
    if (op == "aam") op += " $" + std::to_string(range(1, 255));
    else if (op == "aad") op += " $" + std::to_string(range(0, 255));
    else if (op == "xlat") {
      if (!can_write(EBX)) return;
      // xlat reads at ebx + al, at most offset 0xeff + 0xff = 0xffe.
      emit("movl $" + hex(AREA_BASE + pick(0xf00)) + ", %ebx");
    } else if (op == "bswap") op += " " + dest_reg(4);
    emit(op);
  }

  void string_op() {
    if (!can_write(ESI) || !can_write(EDI) || !can_write(ECX) || !can_write(EAX)) return;
    static const char *const ops[] = {"movs", "cmps", "stos", "lods", "scas"};
    std::string op = ops[pick(5)];
    int w = width();
    // std may have set DF, so the pointers need room both ways. Twelve 4-byte elements move them
    // 48 bytes: the lowest start, 0x100, leaves enough below, and the highest destination, 0x5ff,
    // ends under the stack.
    emit("movl $" + hex(AREA_BASE + 0x100 + pick(0xc00)) + ", %esi");
    emit("movl $" + hex(AREA_BASE + 0x100 + pick(0x500)) + ", %edi");
    emit("movl $" + std::to_string(range(0, 12)) + ", %ecx");
    if (chance(30)) emit(std::string("mov") + suffix(w) + " 0x200100, " + reg_name(w, 0));
    static const char *const reps[] = {"", "rep ", "repe ", "repne "};
    std::string rep = reps[pick(4)];
    // repne is defined for the comparing forms cmps and scas only.
    if ((op == "movs" || op == "stos" || op == "lods") && rep == "repne ") rep = "rep ";
    emit(rep + op + suffix(w));
  }

  void cmov() {
    int w = wide();
    // Choosing the condition before the operand is fine here, unlike in setcc(): this runs under
    // the i386 model only, where `defined` does not change.
    const Condition *c = condition();
    if (!c) return;
    std::string src = operand_of(w, false);
    emit(std::string("cmov") + c->name + suffix(w) + " " + src + ", " + dest_reg(w));
  }

  void flag_stack() {
    if (simple_only) return;
    std::string w = chance(70) ? "l" : "w";
    int mask = (int)(rng() & 0xcd5);
    emit("pushf" + w);
    // Cleared in place rather than after the pop: the word remains in the area, which is compared
    // as a whole at the end.
    emit("and" + w + " $0xcd7, (%esp)");  // IF and TF are not this machine's
    if (chance(50)) {
      emit("xor" + w + " $" + std::to_string(mask) + ", (%esp)");
      emit("popf" + w);
    } else {
      emit("pop" + w + " " + (w == "l" ? dest_reg(4) : dest_reg(2)));
    }
  }

  void push_all() {
    // pushal needs 32 bytes that `depth` does not record, hence the low limit.
    if (simple_only || depth > 32) return;
    bool narrow = chance(30);
    emit(narrow ? "pushaw" : "pushal");
    // popal undoes the register results of this body, leaving its memory and flag effects; popaw
    // restores the low halves only.
    body(1 + (int)pick(3), writable);
    emit(narrow ? "popaw" : "popal");
  }

  void counted_loop() {
    if (!can_write(ECX)) return;
    std::string top = label();
    emit("movl $" + std::to_string(1 + pick(5)) + ", %ecx");
    place(top);
    // Flag users stay allowed, unlike in loop(), since under this model flags are compared after
    // each step.
    body(1 + (int)pick(3), (uint8_t)(writable & ~(1 << ECX)));
    static const char *const loops[] = {"loop", "loopz", "loopnz"};
    // These branches reach back 128 bytes at most, so the body has to stay short. loopz and loopnz
    // may also leave early on ZF.
    emit(std::string(loops[pick(3)]) + " " + top);
  }

  void enter_frame() {
    if (in_frame || depth > 64 || simple_only) return;
    bool narrow = chance(20);
    // A level above zero makes enter push frame pointers as well; leave drops them along with the
    // locals.
    int level = narrow ? 0 : (int)pick(3);
    emit(std::string(narrow ? "enterw" : "enter") + " $" + std::to_string(4 * pick(8)) + ", $" + std::to_string(level));
    int saved_depth = depth;
    in_frame = true;
    for (int n = 1 + (int)pick(3); n; n--) body(1, writable);
    in_frame = false;
    depth = saved_depth;
    emit(narrow ? "leavew" : "leave");
  }

  // Forms the shared emitters reach only by chance.
  void rare_forms() {
    static const char *const ops[] = {"add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"};
    // An immediate with al, ax or eax has its own short opcode, which random destinations select
    // only now and then.
    for (int w : {1, 2, 4})
      if (can_write(EAX)) emit(std::string(ops[pick(8)]) + suffix(w) + " " + imm(w) + ", " + reg_name(w, 0));
    if (simple_only) return;
    // The pair is balanced, so depth stays as it is.
    emit("pushw " + mem(false));
    emit("popw " + mem(true));
  }

  void any386() {
    // The bounds are cumulative percentages. Kinds listed after the simple_only test use the stack
    // or transfer control, and inside a body their 23 percent become alu(); a new kind of that
    // sort belongs below the test or must check simple_only itself.
    uint32_t k = pick(100);
    if (k < 10) alu();
    else if (k < 13) test();
    else if (k < 18) unary();
    else if (k < 24) rotate();
    else if (k < 28) double_shift();
    else if (k < 32) bit_op();
    else if (k < 35) bit_scan();
    else if (k < 40) exchange();
    else if (k < 41) cmpxchg8b();
    else if (k < 42) rare_forms();
    else if (k < 50) single();
    else if (k < 54) string_op();
    else if (k < 58) cmov();
    else if (k < 62) multiply();
    else if (k < 65) divide();
    else if (k < 70) move();
    else if (k < 72) lea();
    else if (k < 75) setcc();
    else if (k < 77) sign_extend();
    else if (simple_only) alu();
    else if (k < 80) stack();
    else if (k < 83) flag_stack();
    else if (k < 85) push_all();
    else if (k < 89) forward_jump();
    else if (k < 91) counted_loop();
    else if (k < 93) call();
    else if (k < 95) jump_table();
    else if (k < 97) enter_frame();
    else frame();
  }

  void any() {
    if (i386) return any386();
    uint32_t k = pick(100);
    if (k < 24) alu();
    else if (k < 28) test();
    else if (k < 36) unary();
    else if (k < 45) shift();
    else if (k < 51) multiply();
    else if (k < 55) divide();
    else if (k < 66) move();
    else if (k < 71) lea();
    else if (k < 74) setcc();
    else if (k < 76) sign_extend();
    else if (k < 78) string_move();
    else if (simple_only) alu();
    else if (k < 84) stack();
    else if (k < 90) forward_jump();
    else if (k < 92) loop();
    else if (k < 96) call();
    else if (k < 98) jump_table();
    else frame();
  }
};

}  // namespace

// One generator runs through the batch, so a sequence depends on those before it. To get #5 again,
// use the same seed and model with a count of at least 6.
std::vector<Sequence> random_sequences(uint32_t seed, size_t count, bool i386) {
  Generator g(seed, i386);
  std::vector<Sequence> seqs;
  for (size_t i = 0; i < count; i++)
    seqs.push_back(g.sequence(std::string(i386 ? "i386 " : "") + "seed " + std::to_string(seed) + " #" + std::to_string(i)));
  return seqs;
}
