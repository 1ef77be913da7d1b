// Differential testing: the entry points through which another emulator
// drives this one as its reference, and the test side, which runs each guest
// instruction on a reference named with -d as well and compares the
// registers after it.
#include "difftest.h"

#include "cpu/model.h"
#include "cpu/reg.h"
#include "memory/memory.h"
#include "monitor/monitor.h"

#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

static bool is_skip_ref = false;
static bool is_skip_dut = false;

// What the image loader wrote, for the reference to start from.
struct LoadedSpan {
  uint32_t addr, len;
};
static std::vector<LoadedSpan> loaded_spans;

void difftest_loaded(uint32_t addr, uint32_t len) {
  if (len != 0) loaded_spans.push_back({addr, len});
}

// The reference's own entries, bound by name from the -d library.
static void (*ref_memcpy_from_dut)(unsigned int dest, void *src, unsigned long n) = nullptr;
static void (*ref_getregs)(void *r) = nullptr;
static void (*ref_setregs)(const void *r) = nullptr;
static void (*ref_exec)(unsigned long n) = nullptr;
static void (*ref_init)() = nullptr;
// Optional: the reference's EFLAGS word, compared under the i386 model, and
// the model to run (QUIX's own core as the reference).
static uint32_t (*ref_get_eflags)() = nullptr;
static void (*ref_set_eflags)(uint32_t eflags) = nullptr;
static void (*ref_set_model)(const char *model) = nullptr;

bool difftest_bound() { return ref_exec != nullptr; }

bool difftest_takes_flags() { return difftest_bound() && ref_set_eflags != nullptr; }

void difftest_push_regs() {
  if (!difftest_bound()) return;
  ref_setregs(&cpu);
  if (difftest_takes_flags()) ref_set_eflags(eflags_word());
}

void difftest_push_memory(uint32_t addr, const void *src, uint32_t n) {
  if (difftest_bound()) ref_memcpy_from_dut(addr, const_cast<void *>(src), n);
}

template <class F> static void bind_entry(void *library, const char *file, const char *name,
                                          F &entry) {
  dlerror();
  void *p = dlsym(library, name);
  const char *error = dlerror();
  Assert(p != nullptr && error == nullptr, "Can not bind '%s' in the reference '%s': %s", name,
         file, error != nullptr ? error : "the symbol is null");
  entry = reinterpret_cast<F>(p);
}

// Bytes that follow the opcode, by opcode, as this machine decodes them
// (0x9a and 0xea included): . none, m ModR/M, b imm8, w imm16, z imm16/32 by
// the operand size, a 32-bit address, p far pointer (z and a selector),
// e enter (w and b), M ModR/M + b, Z ModR/M + z, g group 3 (ModR/M, and an
// immediate for test), 0 the 0x0f escape, P the operand-size prefix.
static const char one_byte_operands[257] = "mmmmbz..mmmmbz.0"  // 0x00
                                           "mmmmbz..mmmmbz.."  // 0x10
                                           "mmmmbz..mmmmbz.."  // 0x20
                                           "mmmmbz..mmmmbz.."  // 0x30
                                           "................"  // 0x40
                                           "................"  // 0x50
                                           "..mm..P.zZbM...."  // 0x60
                                           "bbbbbbbbbbbbbbbb"  // 0x70
                                           "MZMMmmmmmmmmmmmm"  // 0x80
                                           "..........p....."  // 0x90
                                           "aaaa....bz......"  // 0xa0
                                           "bbbbbbbbzzzzzzzz"  // 0xb0
                                           "MMw.mmMZe.w..b.."  // 0xc0
                                           "mmmmbb..mmmmmmmm"  // 0xd0
                                           "bbbbbbbbzzzb...."  // 0xe0
                                           "R.RR..gg......mm"; // 0xf0

static const char two_byte_operands[257] = "mmmm............"  // 0x0f 0x00
                                           "mmmmmmmmmmmmmmmm"  // 0x0f 0x10
                                           "mmmm............"  // 0x0f 0x20
                                           "................"  // 0x0f 0x30
                                           "mmmmmmmmmmmmmmmm"  // 0x0f 0x40
                                           "mmmmmmmmmmmmmmmm"  // 0x0f 0x50
                                           "mmmmmmmmmmmmmmmm"  // 0x0f 0x60
                                           "mmmmmmm.mmmmmmmm"  // 0x0f 0x70
                                           "zzzzzzzzzzzzzzzz"  // 0x0f 0x80
                                           "mmmmmmmmmmmmmmmm"  // 0x0f 0x90
                                           "...mMm.....mMmmm"  // 0x0f 0xa0
                                           "mmmmmmmmmmMmmmmm"  // 0x0f 0xb0
                                           "mmmmmmmm........"  // 0x0f 0xc0
                                           "mmmmmmmmmmmmmmmm"  // 0x0f 0xd0
                                           "mmmmmmmmmmmmmmmm"  // 0x0f 0xe0
                                           "mmmmmmmmmmmmmmmm"; // 0x0f 0xf0

static uint8_t guest_byte(uint32_t addr) { return addr < PMEM_SIZE ? pmem[addr] : 0; }

// Length of the ModR/M byte with its SIB byte and displacement (32-bit
// addressing only).
static uint32_t modrm_length(uint32_t addr) {
  uint8_t modrm = guest_byte(addr);
  uint32_t mod = modrm >> 6, rm = modrm & 7, length = 1;
  if (mod == 3) return length;
  if (rm == 4) {
    length++;
    if (mod == 0 && (guest_byte(addr + 1) & 7) == 5) length += 4;
  }
  if (mod == 0 && rm == 5) length += 4;
  if (mod == 1) length += 1;
  if (mod == 2) length += 4;
  return length;
}

// Length of the instruction at addr, for the mismatch report (a jump's
// fetch position is gone by then).
uint32_t difftest_instruction_length(uint32_t addr) {
  uint32_t p = addr, z = 4;
  uint8_t opcode = guest_byte(p++);
  char kind = one_byte_operands[opcode];
  if (kind == 'P') {
    z = 2;
    opcode = guest_byte(p++);
    kind = one_byte_operands[opcode];
  }
  // The i386 model's lock and repeat prefixes.
  while (kind == 'R' && p - addr < MAX_INSTR_LEN) {
    opcode = guest_byte(p++);
    kind = one_byte_operands[opcode];
    if (kind == 'P') {
      z = 2;
      opcode = guest_byte(p++);
      kind = one_byte_operands[opcode];
    }
  }
  if (kind == '0') kind = two_byte_operands[guest_byte(p++)];
  switch (kind) {
  case 'm': p += modrm_length(p); break;
  case 'b': p += 1; break;
  case 'w': p += 2; break;
  case 'z': p += z; break;
  case 'a': p += 4; break;
  case 'p': p += z + 2; break;
  case 'e': p += 3; break;
  case 'M': p += modrm_length(p) + 1; break;
  case 'Z': p += modrm_length(p) + z; break;
  case 'g': {
    bool test = ((guest_byte(p) >> 3) & 7) < 2;
    p += modrm_length(p) + (test ? (opcode == 0xf6 ? 1 : z) : 0);
    break;
  }
  default: break;
  }
  return p - addr < MAX_INSTR_LEN ? p - addr : MAX_INSTR_LEN;
}

// in and out (the port and dx forms), with or without the prefix: the
// reference has no devices behind the ports and is skipped.
static bool is_port_io(uint32_t addr) {
  uint8_t opcode = guest_byte(addr);
  if (opcode == 0x66) opcode = guest_byte(addr + 1);
  return (opcode & 0xf4) == 0xe4;
}

// The opcode of the instruction at addr after its prefixes (0x100 | b on
// the 0x0f page), with *repeated set for a repeat prefix and *next the
// address of the byte after the opcode.
static unsigned opcode_after_prefixes(uint32_t addr, bool *repeated, uint32_t *next) {
  uint32_t p = addr;
  uint8_t b = guest_byte(p++);
  *repeated = false;
  while ((b == 0x66 || b == 0xf0 || b == 0xf2 || b == 0xf3) && p - addr < MAX_INSTR_LEN) {
    if (b == 0xf2 || b == 0xf3) *repeated = true;
    b = guest_byte(p++);
  }
  unsigned opcode = b;
  if (b == 0x0f) opcode = 0x100 | guest_byte(p++);
  *next = p;
  return opcode;
}

// cpuid and rdtsc give this machine's answers.
static bool is_machine_specific(uint32_t addr) {
  bool repeated;
  uint32_t next;
  unsigned opcode = opcode_after_prefixes(addr, &repeated, &next);
  return opcode == 0x1a2 || opcode == 0x131;
}

// A repeated string instruction that has not reached its end: eip stays on
// it. The reference runs it whole once eip moves on.
static bool repeats_on(uint32_t addr) {
  bool repeated;
  uint32_t next;
  unsigned opcode = opcode_after_prefixes(addr, &repeated, &next);
  bool string = (opcode >= 0xa4 && opcode <= 0xa7) || (opcode >= 0xaa && opcode <= 0xaf);
  return repeated && string && cpu.eip == addr;
}

constexpr uint32_t F_CF = 1u << 0, F_PF = 1u << 2, F_AF = 1u << 4, F_ZF = 1u << 6,
                   F_SF = 1u << 7, F_DF = 1u << 10, F_OF = 1u << 11;
constexpr uint32_t F_ARITH = F_CF | F_PF | F_AF | F_ZF | F_SF | F_OF, F_ALL = F_ARITH | F_DF;

// The flags the i386 leaves undefined after the instruction at addr (run
// already: a count in CL is read as it is now, unless the instruction wrote
// CL). QUIX's choices for them are in the README; they are never compared.
uint32_t difftest_undefined_flags(uint32_t addr) {
  bool repeated, word = guest_byte(addr) == 0x66;
  uint32_t next;
  unsigned opcode = opcode_after_prefixes(addr, &repeated, &next);
  uint8_t modrm = guest_byte(next);
  unsigned entry = (modrm >> 3) & 7;
  uint32_t end = addr + difftest_instruction_length(addr);
  // Shift and rotate counts: the operand width, and whether the count is known.
  auto count_flags = [&](bool rotate, int bits, int count, bool known) -> uint32_t {
    if (!known) return rotate ? F_OF | F_CF : F_OF | F_CF | F_AF;
    count &= 31;
    if (count == 0) return 0;
    uint32_t undefined = rotate ? 0 : F_AF;
    if (count != 1) undefined |= F_OF;
    if (!rotate && count >= bits) undefined |= F_CF | F_OF;
    return undefined;
  };
  int bits = (opcode & 1) == 0 ? 8 : word ? 16 : 32;
  bool cl_written = (modrm & 0xc7) == 0xc1;
  switch (opcode) {
  case 0x27: case 0x2f: return F_OF;
  case 0x37: case 0x3f: return F_OF | F_SF | F_ZF | F_PF;
  case 0xd4: case 0xd5: return F_OF | F_AF | F_CF;
  case 0x69: case 0x6b: case 0x1af: return F_SF | F_ZF | F_AF | F_PF;
  case 0x1a3: case 0x1ab: case 0x1b3: case 0x1bb: case 0x1ba: return F_OF | F_SF | F_AF | F_PF;
  case 0x1bc: case 0x1bd: return F_CF | F_OF | F_SF | F_AF | F_PF;
  case 0x1a4: case 0x1ac: case 0x1a5: case 0x1ad: {
    int count = (opcode & 1) ? (int)(cpu.ecx & 0xff) : guest_byte(end - 1);
    bool known = (opcode & 1) == 0 || !cl_written;
    int width = word ? 16 : 32;
    if ((count & 31) > width) return F_ARITH;
    return count_flags(false, 64, count, known) & ~F_CF;
  }
  case 0x08: case 0x09: case 0x0a: case 0x0b: case 0x0c: case 0x0d:
  case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25:
  case 0x30: case 0x31: case 0x32: case 0x33: case 0x34: case 0x35:
  case 0x84: case 0x85: case 0xa8: case 0xa9: return F_AF;
  case 0x80: case 0x81: case 0x83: return entry == 1 || entry == 4 || entry == 6 ? F_AF : 0;
  case 0xf6: case 0xf7:
    if (entry == 0) return F_AF;
    if (entry == 4 || entry == 5) return F_SF | F_ZF | F_AF | F_PF;
    if (entry >= 6) return F_ARITH;
    return 0;
  case 0xc0: case 0xc1: case 0xd0: case 0xd1: case 0xd2: case 0xd3: {
    bool by_cl = opcode == 0xd2 || opcode == 0xd3;
    int count = opcode >= 0xd2 ? (int)(cpu.ecx & 0xff) : opcode >= 0xd0 ? 1 : guest_byte(end - 1);
    // OF is defined for a count of 1 after the count is masked to 5 bits,
    // before rcl and rcr take it modulo the width + 1: a byte rcl by 0xd9
    // (25, a rotate by 7) or by 9 (a rotate by 0, CF kept) leaves OF
    // undefined.
    bool rotate = entry < 4;
    return count_flags(rotate, bits, count, !(by_cl && cl_written));
  }
  default: return 0;
  }
}

// Under the i386 model, with a reference that reports its flags.
static bool compares_flags() {
  return cpu_model == Model::i386 && ref_get_eflags != nullptr && ref_set_eflags != nullptr;
}

// The reference's flags, its undefined ones as QUIX left them, so that the
// two go on from the same flags.
static void hand_over_flags(uint32_t ref_eflags) {
  uint32_t ours = eflags_word() & F_ALL;
  if ((ref_eflags & F_ALL) != ours) ref_set_eflags((ref_eflags & ~F_ALL) | ours);
}

static const char *const flag_names[12] = {"CF", "", "PF", "", "AF", "", "ZF", "SF",
                                           "", "", "DF", "OF"};

static const char *const register_names[9] = {"eax", "ecx", "edx", "ebx", "esp",
                                              "ebp", "esi", "edi", "eip"};

// The ELF image, for the report's source line; empty for a raw image.
static std::string elf_image_path;

void difftest_elf_image(const char *path) { elf_image_path = path; }

// The report as printed, kept for gdb's continue after the stop.
static std::string mismatch_report;

bool difftest_mismatched() { return !mismatch_report.empty(); }

void difftest_report_again() {
  std::fputs(mismatch_report.c_str(), stdout);
  std::fflush(stdout);
}

static std::string flag_set(uint32_t eflags) {
  std::string names;
  for (int bit = 0; bit < 12; bit++)
    if ((F_ALL & (1u << bit)) && (eflags & (1u << bit)))
      names += std::string(names.empty() ? "" : " ") + flag_names[bit];
  return names.empty() ? "none" : names;
}

template <class... A> static void append(std::string &out, const char *format, A... args) {
  char line[256];
  std::snprintf(line, sizeof line, format, args...);
  out += line;
}

// The instruction (address, bytes, disassembly, source line), each
// differing register, each differing compared flag, and both sides' flags.
static void report_mismatch(uint32_t eip, const CPU_state &ref, const char *what,
                            uint32_t flag_difference, uint32_t ref_flags) {
  std::string out, bytes;
  uint8_t code[MAX_INSTR_LEN];
  uint32_t length = difftest_instruction_length(eip);
  for (uint32_t i = 0; i < length; i++) {
    code[i] = guest_byte(eip + i);
    append(bytes, " %02x", code[i]);
  }
  append(out,
         "\33[1;31mdifftest: the %s differ after instruction %ld\33[0m at eip = 0x%08x:%s\n",
         what, (long)g_nr_guest_instr.load(std::memory_order_relaxed), eip, bytes.c_str());
  std::string text = difftest_disassemble(eip, code, length);
  if (!text.empty()) out += "  instruction: " + text + "\n";
  if (!elf_image_path.empty()) {
    std::string where = difftest_source_line(elf_image_path.c_str(), eip);
    if (!where.empty()) out += "  source: " + where + "\n";
  }
  uint32_t dut_words[9], ref_words[9];
  std::memcpy(dut_words, &cpu, sizeof dut_words);
  std::memcpy(ref_words, &ref, sizeof ref_words);
  for (int i = 0; i < 9; i++)
    if (dut_words[i] != ref_words[i])
      append(out, "  %s: QUIX 0x%08x, reference 0x%08x\n", register_names[i], dut_words[i],
             ref_words[i]);
  uint32_t ours = eflags_word();
  for (int bit = 0; bit < 12; bit++)
    if (flag_difference & (1u << bit))
      append(out, "  %s: QUIX %u, reference %u\n", flag_names[bit], (ours >> bit) & 1,
             (ref_flags >> bit) & 1);
  out += "  flags: QUIX " + flag_set(ours);
  if (ref_get_eflags == nullptr)
    out += " (the reference does not report its flags)";
  else
    out += ", reference " + flag_set(ref_flags) +
           (compares_flags()                ? ""
            : cpu_model == Model::q86 ? " (not compared under q86)"
                                      : " (not compared)");
  out += "\n";
  mismatch_report = out;
  difftest_report_again();
}

// A reference that binds a global of its own to QUIX's (a library built
// without -Bsymbolic, in a process that exports its symbols) would run the
// guest on QUIX's registers and never differ. It is handed registers that
// differ from QUIX's in every word: QUIX's must stay as they are and the
// reference must give back what it was handed. Then it gets QUIX's.
static void check_reference_keeps_its_registers(const char *file) {
  CPU_state dut = cpu, sentinel, back;
  uint32_t words[9];
  std::memcpy(words, &dut, sizeof words);
  for (uint32_t &w : words) w = ~w;
  std::memcpy(&sentinel, words, sizeof sentinel);
  ref_setregs(&sentinel);
  Assert(std::memcmp(&cpu, &dut, sizeof cpu) == 0,
         "The reference '%s' writes QUIX's registers instead of its own", file);
  ref_getregs(&back);
  Assert(std::memcmp(&back, &sentinel, sizeof back) == 0,
         "The reference '%s' does not give back the registers it was handed", file);
  ref_setregs(&cpu);
}

extern "C" {

// Straight into guest memory, past any device window.
void difftest_memcpy_from_dut(unsigned int dest, void *src, unsigned long n) {
  Assert(n <= PMEM_SIZE && dest <= PMEM_SIZE - n,
         "difftest copy of %lu bytes to 0x%08x does not fit in guest memory", n, dest);
  if (n != 0) std::memcpy(pmem + dest, src, n);
}

// The register block is the nine words of cpu; the flags are not in it.
void difftest_getregs(void *r) { std::memcpy(r, &cpu, sizeof(cpu)); }

void difftest_setregs(const void *r) { std::memcpy(&cpu, r, sizeof(cpu)); }

// The caller counts instructions as a processor does: a repeated string
// instruction, which the loop runs an element per step, is one.
void difftest_exec(unsigned long n) {
  auto running = [] {
    int state = quix_state.load(std::memory_order_relaxed);
    return state != END && state != ABORT;
  };
  for (; n > 0; n--) {
    uint32_t start = cpu.eip;
    do cpu_exec(1);
    while (repeats_on(start) && running());
  }
}

void difftest_init() {}

// The sixth to eighth entries, which a reference may have: the model, and
// the EFLAGS word.
void difftest_set_model(const char *model) {
  Model m;
  if (model_by_name(model, &m)) cpu_model = m;
}

uint32_t difftest_get_eflags() { return eflags_word(); }

void difftest_set_eflags(uint32_t eflags) { set_eflags_word(eflags); }

// Guest memory is all zero here but where the loader put the image's
// bytes (a zero fill writes zeros, nothing else runs before the first
// instruction), and a reference starts with zeroed memory: copying those
// spans as they are now hands over exactly what the loader wrote, a zero
// fill over another segment's bytes included. The image's size is not
// needed: the spans say where and how much.
void init_difftest(char *ref_so_file, long /*img_size*/) {
  if (ref_so_file == nullptr) return;
  // -d names a file: without a slash the loader would search its library path.
  std::string path = std::strchr(ref_so_file, '/') ? ref_so_file : std::string("./") + ref_so_file;
  void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  Assert(library != nullptr, "Can not open the reference '%s': %s", ref_so_file, dlerror());
  bind_entry(library, ref_so_file, "difftest_memcpy_from_dut", ref_memcpy_from_dut);
  bind_entry(library, ref_so_file, "difftest_getregs", ref_getregs);
  bind_entry(library, ref_so_file, "difftest_setregs", ref_setregs);
  bind_entry(library, ref_so_file, "difftest_exec", ref_exec);
  bind_entry(library, ref_so_file, "difftest_init", ref_init);
  ref_get_eflags = reinterpret_cast<uint32_t (*)()>(dlsym(library, "difftest_get_eflags"));
  ref_set_eflags = reinterpret_cast<void (*)(uint32_t)>(dlsym(library, "difftest_set_eflags"));
  ref_set_model = reinterpret_cast<void (*)(const char *)>(dlsym(library, "difftest_set_model"));

  ref_init();
  if (ref_set_model != nullptr) ref_set_model(model_name(cpu_model));
  for (const LoadedSpan &s : loaded_spans) ref_memcpy_from_dut(s.addr, pmem + s.addr, s.len);
  ref_setregs(&cpu);
  check_reference_keeps_its_registers(ref_so_file);
  if (compares_flags()) ref_set_eflags(eflags_word());
#if QUIX_DISPLAY
  // Window accesses then go out of line, where they skip the reference.
  memory_observe_windows();
#endif
  Log("Differential testing against '%s'", ref_so_file);
}

void difftest_skip_ref() { is_skip_ref = true; }

void difftest_skip_dut() { is_skip_dut = true; }

// eip is the address of the instruction just executed.
void difftest_step(unsigned int eip) {
  if (is_skip_dut) {
    is_skip_dut = false;
    return;
  }
  Assert(difftest_bound(), "difftest_step: no reference emulator is bound");
  if (is_port_io(eip) || is_machine_specific(eip)) difftest_skip_ref();
  if (repeats_on(eip)) return;
  if (is_skip_ref) {
    ref_setregs(&cpu);
    if (compares_flags()) hand_over_flags(ref_get_eflags());
    is_skip_ref = false;
    return;
  }
  CPU_state ref_r;
  ref_exec(1);
  ref_getregs(&ref_r);
  bool same = std::memcmp(&ref_r, &cpu, sizeof(cpu)) == 0;
  uint32_t ref_flags = 0, flag_mask = 0;
  if (compares_flags()) {
    ref_flags = ref_get_eflags();
    flag_mask = F_ALL & ~difftest_undefined_flags(eip);
  }
  uint32_t flag_difference = (ref_flags ^ eflags_word()) & flag_mask;
  if (same && flag_difference == 0) {
    if (compares_flags()) hand_over_flags(ref_flags);
    return;
  }
  // The reference's flags are shown whenever it reports them.
  if (!compares_flags() && ref_get_eflags != nullptr) ref_flags = ref_get_eflags();
  report_mismatch(eip, ref_r, same ? "flags" : "registers", flag_difference, ref_flags);
  quix_state.store(ABORT, std::memory_order_relaxed);
}
}
