/*
 * Runs generated sequences on the host processor and in the emulator and describes where they
 * differ. run_native() turns a batch into one assembly program, builds and runs it, and splits its
 * output into the code bytes and one end state per sequence. run_emulated() then executes those
 * same bytes from the same registers, flags and memory fill. Under the i386 model the host also
 * logs its registers by single-stepping, and the emulator is checked against that log as it goes.
 * The emulator side works on global CPU, memory and reporting state, so runs must follow one
 * another.
 */
#include "harness.h"

#include "cpu/decode.h"
#include "cpu/exec.h"
#include "cpu/model.h"
#include "difftest.h"
#include "cpu/reg.h"
#include "memory/memory.h"
#include "monitor/monitor.h"
#include "run_program.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <tuple>
#include <sstream>
#include <stdexcept>

namespace {

const char *const reg_names[8] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
constexpr uint32_t RECORD_WORDS = 10;  // eight registers, eflags, memory seed
// Eight registers and EFLAGS take 36 bytes, followed by the area; driver_source() writes this
// layout and run_native() parses it.
constexpr uint32_t RESULT_BYTES = 36 + AREA_SIZE;
// Limits both the trace entries the host keeps per sequence and the steps the emulator takes.
constexpr uint32_t MAX_STEPS = 100000;
constexpr uint32_t TRACE_BYTES = sizeof(TraceEntry);
static_assert(TRACE_BYTES == 40, "the trap handler writes 40-byte entries");

std::string hex32(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", v);
  return buf;
}

// Must compute the same words as the `fill` loop in driver_source(), or both sides start from
// different memory. The seed is advanced before the first store, so it does not appear in the area
// itself.
void fill_area(uint8_t *area, uint32_t seed) {
  uint32_t x = seed;
  for (uint32_t i = 0; i < AREA_SIZE; i += 4) {
    x = x * 1103515245u + 12345u;
    std::memcpy(area + i, &x, 4);
  }
}

// Under the i386 model every sequence runs with TF set: the SIGTRAP
// handler (on its own stack, the sequence's stack is in the area) logs the
// registers after each instruction of the slots, and clears TF once the
// sequence is over. popf would clear TF: the handler sets it in the word
// about to be popped and clears it there again after the pop.
std::string trap_handler_source(size_t n) {
  std::ostringstream s;
  // Among the registers saved from here on, index 7 is esp, 14 is eip and 16 is EFLAGS.
  const int gregs = 20;  // uc_mcontext in the ucontext
  const int order[8] = {11, 10, 9, 8, 7, 6, 5, 4};  // eax ... edi among the gregs
  // The handler takes the ucontext from its third argument. At after_sequence it clears TF and
  // logs nothing; outside the slots it returns at once, so the driver's own steps leave no entry.
  // Inside them it logs the state before the instruction at eip, so entry 0 is the start of the
  // sequence. Once the trace is full, further steps are not logged.
  s << "    .bss\n    .align 16\n    .skip 65536\nalt_stack_top:\n"
    << "trace_count: .long 0\npopf_slot: .long 0\n    .align 16\ntrace: .skip " << MAX_STEPS * TRACE_BYTES << "\n"
    << "    .data\nalt_stack: .long alt_stack_top - 65536, 0, 65536\n"
    << "trap_action: .long trap_handler, 0x0c000004, trap_restorer, 0, 0\n"
    << "    .text\ntrap_restorer:\n    movl $173, %eax\n    int $0x80\n"
    << "trap_handler:\n    movl 12(%esp), %eax\n    movl " << gregs + 14 * 4 << "(%eax), %edx\n"
    << "    cmpl $after_sequence, %edx\n    jne 1f\n    andl $~0x100, " << gregs + 16 * 4 << "(%eax)\n    ret\n"
    << "1:  cmpl $" << CODE_BASE << ", %edx\n    jb 9f\n    cmpl $" << CODE_BASE + n * SLOT_SIZE << ", %edx\n    jae 9f\n"
    << "    movl popf_slot, %ecx\n    testl %ecx, %ecx\n    jz 2f\n    andb $0xfe, 1(%ecx)\n    movl $0, popf_slot\n"
    << "2:  movl " << gregs + 7 * 4 << "(%eax), %ecx\n    cmpb $0x9d, (%edx)\n    je 3f\n"
    << "    cmpw $0x9d66, (%edx)\n    jne 4f\n3:  orb $1, 1(%ecx)\n    movl %ecx, popf_slot\n"
    << "4:  movl trace_count, %ecx\n    cmpl $" << MAX_STEPS << ", %ecx\n    jae 9f\n"
    << "    incl trace_count\n    imull $" << TRACE_BYTES << ", %ecx, %ecx\n    addl $trace, %ecx\n";
  // Stores the registers in x86 number order, then eip at 32 and EFLAGS at 36. TraceEntry must
  // have this layout, as run_native() copies the bytes straight into it.
  for (int r = 0; r < 8; r++)
    s << "    movl " << gregs + order[r] * 4 << "(%eax), %edx\n    movl %edx, " << r * 4 << "(%ecx)\n";
  s << "    movl " << gregs + 14 * 4 << "(%eax), %edx\n    movl %edx, 32(%ecx)\n"
    << "    movl " << gregs + 16 * 4 << "(%eax), %edx\n    movl %edx, 36(%ecx)\n9:  ret\n";
  return s.str();
}

// The host program: writes the code of all slots, then runs each sequence
// from its record and writes the registers, EFLAGS and the area it left.
std::string driver_source(const std::vector<Sequence> &seqs) {
  std::ostringstream s;
  size_t n = seqs.size();
  // The first sequence decides for the whole batch, so a batch must not mix the two models.
  bool traced = n && seqs[0].i386;
  s << "    .section .area,\"aw\",@nobits\n    .skip " << AREA_SIZE << "\n";
  s << "    .section .seqs,\"ax\"\n";
  for (size_t i = 0; i < n; i++) {
    s << "    .org " << i * SLOT_SIZE << "\n" << seqs[i].assembly << "\n    jmp stop_" << i << "\n";
    // The stop jump sits at a fixed offset, so the emulator can halt on reaching that address
    // without running the driver's code. A sequence too long for its slot fails to assemble,
    // because .org cannot move backwards.
    s << "    .org " << i * SLOT_SIZE + SLOT_STOP << "\nstop_" << i << ":\n    jmp after_sequence\n";
  }
  s << "    .org " << n * SLOT_SIZE << "\n";
  s << "    .data\nrecords:\n";
  for (const Sequence &q : seqs) {
    s << "    .long ";
    for (int r = 0; r < 8; r++) s << q.regs[r] << ", ";
    // Bit 1 of EFLAGS always reads as one. TF in the record starts the stepping as soon as popfl
    // loads it.
    s << (q.eflags | 2 | (traced ? EF_TF : 0)) << ", " << q.memory_seed << "\n";
  }
  // The jump target lives in memory because all eight registers hold start values by the time of
  // the jump.
  s << "jump_target: .long 0\nsaved_index: .long 0\nsaved_esp: .long 0\nscratch: .space 36\n";
  if (traced) s << trap_handler_source(n);
  s << "    .text\n    .globl _start\n_start:\n";
  // Registers the alternate stack first, then the handler that runs on it.
  if (traced)
    s << "    movl $186, %eax\n    movl $alt_stack, %ebx\n    xorl %ecx, %ecx\n    int $0x80\n"
      << "    movl $174, %eax\n    movl $5, %ebx\n    movl $trap_action, %ecx\n    xorl %edx, %edx\n"
      << "    movl $8, %esi\n    int $0x80\n";
  // First writes out the assembled slots, since the emulator needs the machine code. Per sequence
  // it fills the area, then loads flags before registers, as mov leaves flags alone. ebp comes
  // last because it addresses the record.
  s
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
  // mov changes no flags, so EFLAGS is still the sequence's when it is pushed below.
  for (int r = 0; r < 8; r++) s << "    movl %" << reg_names[r] << ", scratch+" << r * 4 << "\n";
  // esp goes back to the driver's stack before the pushfl, which would otherwise write into the
  // area about to be output.
  s << "    movl saved_esp, %esp\n    pushfl\n    popl scratch+32\n    cld\n"
    << "    movl $scratch, %ecx\n    movl $36, %edx\n    call write_all\n"
    << "    movl $" << AREA_BASE << ", %ecx\n    movl $" << AREA_SIZE << ", %edx\n    call write_all\n";
  // The count goes out before the entries so that the reader knows their length. An empty trace
  // skips the second write, because write_all treats a result of zero as failure. The count is
  // then cleared for the next sequence.
  if (traced)
    s << "    movl $trace_count, %ecx\n    movl $4, %edx\n    call write_all\n"
      << "    imull $" << TRACE_BYTES << ", trace_count, %edx\n    testl %edx, %edx\n    jz 2f\n"
      << "    movl $trace, %ecx\n    call write_all\n2:  movl $0, trace_count\n";
  // write_all repeats until a partial write is complete and exits with status 3 on failure, which
  // run_native() reports. esi is reloaded because the sequence overwrote it.
  s << "    movl saved_index, %esi\n    incl %esi\n    jmp next\n"
    << "done:\n    movl $1, %eax\n    xorl %ebx, %ebx\n    int $0x80\n"
    << "write_all:\n    movl $4, %eax\n    movl $1, %ebx\n    int $0x80\n    testl %eax, %eax\n    jle 1f\n"
    << "    addl %eax, %ecx\n    subl %eax, %edx\n    jnz write_all\n    ret\n"
    << "1:  movl $1, %eax\n    movl $3, %ebx\n    int $0x80\n";
  return s.str();
}

// The first two addresses must match AREA_BASE and CODE_BASE: sequences contain absolute
// addresses, and the emulator places code and data at the same ones.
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

// Set only while run_emulated() steps, so that the fatal hook can name the sequence being run.
const Sequence *current_sequence;
size_t current_index;

void report_current_sequence() {
  if (current_sequence)
    std::fprintf(stderr, "while the emulator ran:\n%s",
                 describe(*current_sequence, current_index, "").c_str());
}

// Collects just the five flags compared under the q86 model; the others read as zero.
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

// Returns with `error` set and no results if assembling, linking or running fails. Results are
// handed over only when the whole batch completed.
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
  bool traced = !seqs.empty() && seqs[0].i386;
  std::vector<MachineState> results;
  // Results follow the code image. A truncated one ends the loop, so results.size() counts the
  // complete ones.
  for (size_t p = code_size; results.size() < seqs.size() && p + RESULT_BYTES <= run.out.size();) {
    const char *r = run.out.data() + p;
    MachineState st;
    std::memcpy(st.regs, r, 32);
    std::memcpy(&st.eflags, r + 32, 4);
    st.area.assign(r + 36, r + RESULT_BYTES);
    p += RESULT_BYTES;
    if (traced) {
      uint32_t count;
      // Breaking before the push_back leaves out a sequence whose trace was cut off, even though
      // its end state arrived.
      if (p + 4 > run.out.size()) break;
      std::memcpy(&count, run.out.data() + p, 4);
      p += 4;
      if (p + (size_t)count * TRACE_BYTES > run.out.size()) break;
      st.trace.resize(count);
      if (count) std::memcpy(st.trace.data(), run.out.data() + p, (size_t)count * TRACE_BYTES);
      p += (size_t)count * TRACE_BYTES;
    }
    results.push_back(std::move(st));
  }
  size_t complete = run.out.size() < code_size ? 0 : results.size();
  if (run.exit_code != 0 || complete != seqs.size()) {
    batch.error = "the host program ended with status " + std::to_string(run.exit_code) + ", signal " +
                  std::to_string(run.signal) + " after " + std::to_string(complete) + " of " +
                  std::to_string(seqs.size()) + " sequences";
    // `complete` is also the index of the first sequence without a full result, which is where the
    // host stopped.
    if (complete < seqs.size()) batch.error += "\n" + describe(seqs[complete], complete, "");
    return batch;
  }
  // The code comes from the host's own output, so the emulator runs exactly the encodings the
  // assembler chose.
  batch.code.assign(run.out.begin(), run.out.begin() + code_size);
  batch.results = std::move(results);
  return batch;
}

namespace {

// The set filters repeats while the list keeps the order of first appearance. Both grow over all
// runs in the process.
std::set<RowRun> rows_seen;
std::vector<RowRun> rows_list;

// The row of the instruction at addr and the width it runs at.
void note_row(uint32_t addr) {
  uint32_t p = addr;
  bool word = false;
  uint8_t b = pmem[p++];
  while (b == 0x66 || b == 0xf0 || b == 0xf2 || b == 0xf3) {
    word |= b == 0x66;
    b = pmem[p++];
  }
  // Two-byte opcodes use the upper half of the table: 0f af becomes 0x1af.
  unsigned opcode = b == 0x0f ? 0x100 | pmem[p++] : b;
  const OpcodeEntry &row = opcode_table<Model::i386>[opcode];
  // In a group row the instruction is chosen by bits 3 to 5 of the next byte: 0xd8 gives (0xd8 >>
  // 3) & 7 = 3. Other rows get -1.
  int entry = group_table_of<Model::i386>(row.execute) ? (pmem[p] >> 3) & 7 : -1;
  // The string rows take their width from the opcode, as the helpers do.
  bool string = opcode >= 0xa4 && opcode <= 0xaf && opcode != 0xa8 && opcode != 0xa9;
  // For example a4 is even and counts as 8 bits, while a5 gives 16 with a 0x66 prefix and 32
  // without.
  int bits = row.width == 1 || (string && (opcode & 1) == 0) ? 8 : word ? 16 : 32;
  RowRun r{opcode, entry, bits};
  if (rows_seen.insert(r).second) rows_list.push_back(r);
}

// `diff` selects the flags to print, one line each; an empty result means that none of the named
// flags is in it.
std::string hex_flags(uint32_t diff, uint32_t host, uint32_t emulated) {
  static const std::pair<uint32_t, const char *> names[] = {{EF_CF, "CF"}, {EF_PF, "PF"}, {EF_AF, "AF"}, {EF_ZF, "ZF"},
                                                            {EF_SF, "SF"}, {EF_DF, "DF"}, {EF_OF, "OF"}};
  std::string d;
  for (auto [bit, name] : names)
    if (diff & bit)
      d += std::string("  ") + name + ": host " + ((host & bit) ? "1" : "0") + ", emulator " + ((emulated & bit) ? "1" : "0") + "\n";
  return d;
}

}  // namespace

bool RowRun::operator<(const RowRun &o) const {
  return std::tie(opcode, entry, bits) < std::tie(o.opcode, o.entry, o.bits);
}

const std::vector<RowRun> &rows_run() { return rows_list; }

// Without a host state, or under the q86 model, the sequence just runs to its stop address and
// only the end state counts. With an i386 host trace each completed instruction is checked, and
// the first difference ends the run.
MachineState run_emulated(const Sequence &s, size_t index, const std::vector<uint8_t> &code, const MachineState *host) {
  MachineState st;
  uint32_t slot = CODE_BASE + (uint32_t)index * SLOT_SIZE;
  // The slot lands at its host address, since the code may hold absolute label addresses.
  std::memcpy(pmem + slot, code.data() + index * SLOT_SIZE, SLOT_SIZE);
  fill_area(pmem + AREA_BASE, s.memory_seed);
  for (int r = 0; r < 8; r++) reg_l(r) = s.regs[r];
  cpu.eip = slot;
  // The model is a global, so the caller's choice is put back before returning.
  Model saved_model = cpu_model;
  cpu_model = s.i386 ? Model::i386 : Model::q86;
  set_eflags_word(s.eflags);
  quix_state.store(STOP);
  decoding.jump_taken = false;
  decoding.operand_size_16 = false;

  current_sequence = &s;
  current_index = index;
  quix_fatal_hook = report_current_sequence;
  const std::vector<TraceEntry> *trace = s.i386 && host ? &host->trace : nullptr;
  size_t next = 1;  // entry 0 is the start
  // A problem set here keeps the loop below from starting.
  if (trace && (trace->empty() || (*trace)[0].eip != slot)) st.problem = "the host's trace does not start at the slot";
  uint32_t stop = slot + SLOT_STOP, steps = 0;
  try {
    for (; st.problem.empty() && cpu.eip != stop && steps < MAX_STEPS; steps++) {
      // Kept because executing moves eip, while the trace search, the flag mask and the message
      // need the instruction's own address.
      uint32_t at = cpu.eip;
      if (s.i386) note_row(at);
      cpu_exec(1);
      int state = quix_state.load();
      if (state == END || state == ABORT) {
        st.problem = std::string(state == END ? "trap" : "abort") + " at eip " + hex32(cpu.eip);
        break;
      }
      // A repeated string instruction stays on itself until it is done, on
      // the host one trap per element.
      if (!trace || cpu.eip == at) continue;
      while (next < trace->size() && (*trace)[next].eip == at) next++;
      // Here `next` is at the first host entry beyond this instruction. For rep movsb with ecx = 3
      // the host logs two more entries at the same address, which are skipped, and the third shows
      // the state to compare.
      if (next == trace->size()) {
        st.problem = "the host's trace ends before the instruction at " + hex32(at);
        break;
      }
      const TraceEntry &h = (*trace)[next++];
      std::string d;
      for (int r = 0; r < 8; r++)
        if (h.regs[r] != reg_l(r))
          d += std::string("  %") + reg_names[r] + ": host " + hex32(h.regs[r]) + ", emulator " + hex32(reg_l(r)) + "\n";
      if (h.eip != cpu.eip) d += "  %eip: host " + hex32(h.eip) + ", emulator " + hex32(cpu.eip) + "\n";
      // Flags this instruction leaves undefined are not held against the emulator.
      uint32_t undefined = difftest_undefined_flags(at) & EF_I386;
      uint32_t ours = eflags_word();
      d += hex_flags((h.eflags ^ ours) & EF_I386 & ~undefined, h.eflags, ours);
      if (!d.empty()) {
        // Fifteen bytes, the longest x86 instruction, need 3 * 15 + 1 = 46 characters.
        char bytes[64] = "";
        for (uint32_t i = 0, n = difftest_instruction_length(at); i < n && i < 15; i++)
          std::snprintf(bytes + 3 * i, 4, " %02x", pmem[at + i]);
        st.problem = "after the instruction at " + hex32(at) + " (step " + std::to_string(steps + 1) + ", host entry " +
                     std::to_string(next - 1) + " of " + std::to_string(trace->size()) + "):" + bytes + "\n" + d;
        break;
      }
      // Takes over the host's values of the undefined flags. Otherwise a later instruction that
      // reads or keeps them would show a false difference.
      set_eflags_word((ours & ~undefined) | (h.eflags & undefined));
    }
  } catch (const std::exception &e) {
    // An exception becomes a problem text, and the state reached so far is still collected below.
    st.problem = std::string("exception: ") + e.what() + " at eip " + hex32(cpu.eip);
  }
  quix_fatal_hook = nullptr;
  current_sequence = nullptr;
  if (getenv("NATIVE_STATS")) fprintf(stderr, "STAT %u %d\n", steps, s.compared);
  // No earlier problem and a wrong eip means that the loop ran out of steps.
  if (st.problem.empty() && cpu.eip != stop)
    st.problem = "no stop after " + std::to_string(steps) + " instructions, eip " + hex32(cpu.eip);

  for (int r = 0; r < 8; r++) st.regs[r] = reg_l(r);
  st.eflags = s.i386 ? eflags_word() & EF_I386 : emulator_eflags();
  st.area.assign(pmem + AREA_BASE, pmem + AREA_BASE + AREA_SIZE);
  cpu_model = saved_model;
  return st;
}

// An empty string means that both sides agree in all that is comparable.
std::string compare_states(const Sequence &s, const MachineState &host, const MachineState &emulated) {
  std::ostringstream d;
  if (!emulated.problem.empty()) d << "  emulator: " << emulated.problem << "\n";
  for (int r = 0; r < 8; r++)
    if (host.regs[r] != emulated.regs[r])
      d << "  %" << reg_names[r] << ": host " << hex32(host.regs[r]) << ", emulator " << hex32(emulated.regs[r]) << "\n";
  struct FlagBit { uint8_t compared; uint32_t bit; const char *name; };
  const FlagBit bits[] = {{F_CF, EF_CF, "CF"}, {F_ZF, EF_ZF, "ZF"}, {F_SF, EF_SF, "SF"},
                          {F_OF, EF_OF, "OF"}, {F_ALL, EF_DF, "DF"}};
  if (s.i386) {
    d << hex_flags((host.eflags ^ emulated.eflags) & EF_I386, host.eflags, emulated.eflags);
  }
  for (const FlagBit &b : bits) {
    if (s.i386) break;
    bool h = host.eflags & b.bit, e = emulated.eflags & b.bit;
    if ((s.compared & b.compared) && h != e) d << "  " << b.name << ": host " << h << ", emulator " << e << "\n";
  }
  // Checks the relation even where SF and OF may differ one by one: host SF=1, OF=0 and emulator
  // SF=0, OF=1 both mean "less" and count as equal.
  if (!s.i386 && (s.compared & F_LT)) {
    bool h = !(host.eflags & EF_SF) != !(host.eflags & EF_OF);
    bool e = !(emulated.eflags & EF_SF) != !(emulated.eflags & EF_OF);
    if (h != e) d << "  SF != OF: host " << h << ", emulator " << e << "\n";
  }
  // Counts all differing bytes but prints the first eight only, so one wrong block cannot flood
  // the report.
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

// `differences` may be empty, as when the fatal hook or a failed host run just needs the sequence
// shown.
std::string describe(const Sequence &s, size_t index, const std::string &differences) {
  std::ostringstream d;
  d << "sequence " << index << " (" << s.name << "), code at " << hex32(CODE_BASE + (uint32_t)index * SLOT_SIZE)
    << "\n  start:";
  for (int r = 0; r < 8; r++) d << " %" << reg_names[r] << "=" << hex32(s.regs[r]);
  // `compared` is cast to int because a stream would print a uint8_t as a character.
  d << "\n  flags:" << (s.eflags & EF_CF ? " CF" : "") << (s.eflags & EF_ZF ? " ZF" : "")
    << (s.eflags & EF_SF ? " SF" : "") << (s.eflags & EF_OF ? " OF" : "") << (s.eflags & EF_DF ? " DF" : "")
    << ", memory seed " << s.memory_seed << ", compared flags 0x" << std::hex << (int)s.compared << std::dec
    << "\n" << s.assembly << "\n";
  if (!differences.empty()) d << "differences:\n" << differences;
  return d.str();
}
