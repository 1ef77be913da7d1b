#include "harness.h"

#include "cpu/decode.h"
#include "cpu/reg.h"
#include "memory/memory.h"
#include "monitor/monitor.h"
#include "run_program.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

const char *const reg_names[8] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
constexpr uint32_t RECORD_WORDS = 10;  // eight registers, eflags, memory seed
constexpr uint32_t RESULT_BYTES = 36 + AREA_SIZE;
constexpr uint32_t MAX_STEPS = 100000;

std::string hex32(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", v);
  return buf;
}

void fill_area(uint8_t *area, uint32_t seed) {
  uint32_t x = seed;
  for (uint32_t i = 0; i < AREA_SIZE; i += 4) {
    x = x * 1103515245u + 12345u;
    std::memcpy(area + i, &x, 4);
  }
}

// The host program: writes the code of all slots, then runs each sequence
// from its record and writes the registers, EFLAGS and the area it left.
std::string driver_source(const std::vector<Sequence> &seqs) {
  std::ostringstream s;
  size_t n = seqs.size();
  s << "    .section .area,\"aw\",@nobits\n    .skip " << AREA_SIZE << "\n";
  s << "    .section .seqs,\"ax\"\n";
  for (size_t i = 0; i < n; i++) {
    s << "    .org " << i * SLOT_SIZE << "\n" << seqs[i].assembly << "\n    jmp stop_" << i << "\n";
    s << "    .org " << i * SLOT_SIZE + SLOT_STOP << "\nstop_" << i << ":\n    jmp after_sequence\n";
  }
  s << "    .org " << n * SLOT_SIZE << "\n";
  s << "    .data\nrecords:\n";
  for (const Sequence &q : seqs) {
    s << "    .long ";
    for (int r = 0; r < 8; r++) s << q.regs[r] << ", ";
    s << (q.eflags | 2) << ", " << q.memory_seed << "\n";
  }
  s << "jump_target: .long 0\nsaved_index: .long 0\nsaved_esp: .long 0\nscratch: .space 36\n";
  s << "    .text\n    .globl _start\n_start:\n"
    << "    movl $" << CODE_BASE << ", %ecx\n    movl $" << n * SLOT_SIZE << ", %edx\n    call write_all\n"
    << "    xorl %esi, %esi\nnext:\n    cmpl $" << n << ", %esi\n    jae done\n"
    << "    movl %esi, saved_index\n    imull $" << RECORD_WORDS * 4 << ", %esi, %ebp\n    addl $records, %ebp\n"
    << "    movl 36(%ebp), %eax\n    movl $" << AREA_BASE << ", %edi\n    movl $" << AREA_SIZE / 4 << ", %ecx\n"
    << "fill:\n    imull $1103515245, %eax, %eax\n    addl $12345, %eax\n    movl %eax, (%edi)\n"
    << "    addl $4, %edi\n    decl %ecx\n    jnz fill\n"
    << "    imull $" << SLOT_SIZE << ", %esi, %eax\n    addl $" << CODE_BASE << ", %eax\n    movl %eax, jump_target\n"
    << "    movl %esp, saved_esp\n    pushl 32(%ebp)\n    popfl\n"
    << "    movl 0(%ebp), %eax\n    movl 4(%ebp), %ecx\n    movl 8(%ebp), %edx\n    movl 12(%ebp), %ebx\n"
    << "    movl 16(%ebp), %esp\n    movl 24(%ebp), %esi\n    movl 28(%ebp), %edi\n    movl 20(%ebp), %ebp\n"
    << "    jmp *jump_target\n"
    << "after_sequence:\n";
  for (int r = 0; r < 8; r++) s << "    movl %" << reg_names[r] << ", scratch+" << r * 4 << "\n";
  s << "    movl saved_esp, %esp\n    pushfl\n    popl scratch+32\n    cld\n"
    << "    movl $scratch, %ecx\n    movl $36, %edx\n    call write_all\n"
    << "    movl $" << AREA_BASE << ", %ecx\n    movl $" << AREA_SIZE << ", %edx\n    call write_all\n"
    << "    movl saved_index, %esi\n    incl %esi\n    jmp next\n"
    << "done:\n    movl $1, %eax\n    xorl %ebx, %ebx\n    int $0x80\n"
    << "write_all:\n    movl $4, %eax\n    movl $1, %ebx\n    int $0x80\n    testl %eax, %eax\n    jle 1f\n"
    << "    addl %eax, %ecx\n    subl %eax, %edx\n    jnz write_all\n    ret\n"
    << "1:  movl $1, %eax\n    movl $3, %ebx\n    int $0x80\n";
  return s.str();
}

const char *const linker_script =
    "ENTRY(_start)\nSECTIONS {\n"
    "  . = 0x200000; .area : { *(.area) }\n"
    "  . = 0x300000; .seqs : { *(.seqs) }\n"
    "  . = 0x1000000; .text : { *(.text) }\n"
    "  .data : { *(.data) }\n  .bss : { *(.bss) }\n}\n";

void write_file(const std::string &path, const std::string &text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  if (!f) throw std::runtime_error("cannot write " + path);
}

const Sequence *current_sequence;
size_t current_index;

void report_current_sequence() {
  if (current_sequence)
    std::fprintf(stderr, "while the emulator ran:\n%s",
                 describe(*current_sequence, current_index, "").c_str());
}

uint32_t emulator_eflags() {
  uint32_t f = 0;
  if (cpu_eflags::get<EFLAGS_CF>()) f |= EF_CF;
  if (cpu_eflags::get<EFLAGS_ZF>()) f |= EF_ZF;
  if (cpu_eflags::get<EFLAGS_SF>()) f |= EF_SF;
  if (cpu_eflags::get<EFLAGS_OF>()) f |= EF_OF;
  if (cpu_eflags::get<EFLAGS_DF>()) f |= EF_DF;
  return f;
}

}  // namespace

void set_standard_frame(Sequence &s) {
  s.regs[R_ESP] = AREA_ESP;
  s.regs[R_EBP] = AREA_EBP;
}

NativeBatch run_native(const std::vector<Sequence> &seqs, const std::string &work_dir) {
  NativeBatch batch;
  std::string src = work_dir + "/sequences.s", obj = work_dir + "/sequences.o";
  std::string script = work_dir + "/sequences.ld", exe = work_dir + "/sequences";
  write_file(src, driver_source(seqs));
  write_file(script, linker_script);
  RunResult as = run_program({QUIX_AS, "--32", "-o", obj, src});
  if (as.exit_code != 0) {
    batch.error = "as failed:\n" + as.err;
    return batch;
  }
  RunResult ld = run_program({QUIX_LD, "-m", "elf_i386", "--no-warn-rwx-segments", "-z", "noexecstack",
                              "-T", script, "-o", exe, obj});
  if (ld.exit_code != 0) {
    batch.error = "ld failed:\n" + ld.err;
    return batch;
  }
  RunResult run = run_program({exe}, {"", 60, {}, ""});
  size_t code_size = seqs.size() * SLOT_SIZE;
  size_t complete = run.out.size() < code_size ? 0 : (run.out.size() - code_size) / RESULT_BYTES;
  if (run.exit_code != 0 || complete != seqs.size()) {
    batch.error = "the host program ended with status " + std::to_string(run.exit_code) + ", signal " +
                  std::to_string(run.signal) + " after " + std::to_string(complete) + " of " +
                  std::to_string(seqs.size()) + " sequences";
    if (complete < seqs.size()) batch.error += "\n" + describe(seqs[complete], complete, "");
    return batch;
  }
  batch.code.assign(run.out.begin(), run.out.begin() + code_size);
  for (size_t i = 0; i < seqs.size(); i++) {
    const char *p = run.out.data() + code_size + i * RESULT_BYTES;
    MachineState st;
    std::memcpy(st.regs, p, 32);
    std::memcpy(&st.eflags, p + 32, 4);
    st.area.assign(p + 36, p + RESULT_BYTES);
    batch.results.push_back(std::move(st));
  }
  return batch;
}

MachineState run_emulated(const Sequence &s, size_t index, const std::vector<uint8_t> &code) {
  MachineState st;
  uint32_t slot = CODE_BASE + (uint32_t)index * SLOT_SIZE;
  std::memcpy(pmem + slot, code.data() + index * SLOT_SIZE, SLOT_SIZE);
  fill_area(pmem + AREA_BASE, s.memory_seed);
  for (int r = 0; r < 8; r++) reg_l(r) = s.regs[r];
  cpu.eip = slot;
  cpu_eflags::get<EFLAGS_CF>() = s.eflags & EF_CF;
  cpu_eflags::get<EFLAGS_ZF>() = s.eflags & EF_ZF;
  cpu_eflags::get<EFLAGS_SF>() = s.eflags & EF_SF;
  cpu_eflags::get<EFLAGS_OF>() = s.eflags & EF_OF;
  cpu_eflags::get<EFLAGS_DF>() = s.eflags & EF_DF;
  quix_state.store(STOP);
  decoding.jump_taken = false;
  decoding.operand_size_16 = false;

  current_sequence = &s;
  current_index = index;
  quix_fatal_hook = report_current_sequence;
  uint32_t stop = slot + SLOT_STOP, steps = 0;
  try {
    for (; cpu.eip != stop && steps < MAX_STEPS; steps++) {
      cpu_exec(1);
      int state = quix_state.load();
      if (state == END || state == ABORT) {
        st.problem = std::string(state == END ? "trap" : "abort") + " at eip " + hex32(cpu.eip);
        break;
      }
    }
  } catch (const std::exception &e) {
    st.problem = std::string("exception: ") + e.what() + " at eip " + hex32(cpu.eip);
  }
  quix_fatal_hook = nullptr;
  current_sequence = nullptr;
  if (getenv("NATIVE_STATS")) fprintf(stderr, "STAT %u %d\n", steps, s.compared);
  if (st.problem.empty() && cpu.eip != stop)
    st.problem = "no stop after " + std::to_string(steps) + " instructions, eip " + hex32(cpu.eip);

  for (int r = 0; r < 8; r++) st.regs[r] = reg_l(r);
  st.eflags = emulator_eflags();
  st.area.assign(pmem + AREA_BASE, pmem + AREA_BASE + AREA_SIZE);
  return st;
}

std::string compare_states(const Sequence &s, const MachineState &host, const MachineState &emulated) {
  std::ostringstream d;
  if (!emulated.problem.empty()) d << "  emulator: " << emulated.problem << "\n";
  for (int r = 0; r < 8; r++)
    if (host.regs[r] != emulated.regs[r])
      d << "  %" << reg_names[r] << ": host " << hex32(host.regs[r]) << ", emulator " << hex32(emulated.regs[r]) << "\n";
  struct FlagBit { uint8_t compared; uint32_t bit; const char *name; };
  const FlagBit bits[] = {{F_CF, EF_CF, "CF"}, {F_ZF, EF_ZF, "ZF"}, {F_SF, EF_SF, "SF"},
                          {F_OF, EF_OF, "OF"}, {F_ALL, EF_DF, "DF"}};
  for (const FlagBit &b : bits) {
    bool h = host.eflags & b.bit, e = emulated.eflags & b.bit;
    if ((s.compared & b.compared) && h != e) d << "  " << b.name << ": host " << h << ", emulator " << e << "\n";
  }
  if (s.compared & F_LT) {
    bool h = !(host.eflags & EF_SF) != !(host.eflags & EF_OF);
    bool e = !(emulated.eflags & EF_SF) != !(emulated.eflags & EF_OF);
    if (h != e) d << "  SF != OF: host " << h << ", emulator " << e << "\n";
  }
  int shown = 0;
  for (uint32_t i = 0; i < AREA_SIZE && i < host.area.size() && i < emulated.area.size(); i++) {
    if (host.area[i] == emulated.area[i]) continue;
    if (shown++ < 8) {
      char line[96];
      std::snprintf(line, sizeof line, "  memory 0x%08x: host 0x%02x, emulator 0x%02x\n", AREA_BASE + i,
                    host.area[i], emulated.area[i]);
      d << line;
    }
  }
  if (shown > 8) d << "  ... " << shown << " differing bytes in all\n";
  return d.str();
}

std::string describe(const Sequence &s, size_t index, const std::string &differences) {
  std::ostringstream d;
  d << "sequence " << index << " (" << s.name << "), code at " << hex32(CODE_BASE + (uint32_t)index * SLOT_SIZE)
    << "\n  start:";
  for (int r = 0; r < 8; r++) d << " %" << reg_names[r] << "=" << hex32(s.regs[r]);
  d << "\n  flags:" << (s.eflags & EF_CF ? " CF" : "") << (s.eflags & EF_ZF ? " ZF" : "")
    << (s.eflags & EF_SF ? " SF" : "") << (s.eflags & EF_OF ? " OF" : "") << (s.eflags & EF_DF ? " DF" : "")
    << ", memory seed " << s.memory_seed << ", compared flags 0x" << std::hex << (int)s.compared << std::dec
    << "\n" << s.assembly << "\n";
  if (!differences.empty()) d << "differences:\n" << differences;
  return d.str();
}
