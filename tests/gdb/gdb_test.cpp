// Debian's gdb in batch mode against both programs started with -g, on a C
// guest built by the kit (tests/gdb/guests).
#include "run_program.h"
#include "stub_session.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

std::string elf_of(const std::string &name) { return std::string(QUIX_GUEST_DIR) + "/" + name + ".elf"; }

bool has(const std::string &text, const std::string &what) {
  return text.find(what) != std::string::npos;
}

// Both programs, on the ELF file itself and on the flat image beside it.
struct Program {
  const char *name;
  const char *path;
  bool elf;
};
const Program programs[] = {{"headless_elf", QUIX_HEADLESS_PATH, true},
                            {"headless_bin", QUIX_HEADLESS_PATH, false},
                            {"display_elf", QUIX_PATH, true}};

int count(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

class GdbSession : public ::testing::TestWithParam<Program> {
protected:
  // The guest image as QUIX loads it, and gdb's commands, in which {pid}
  // stands for QUIX's process id; gdb reads the symbols from the ELF file
  // beside it.
  GdbResult debug(const std::string &guest, std::vector<std::string> commands,
                  std::vector<std::string> options = {}, double timeout_seconds = 60) {
    options.push_back(image_of(guest));
    session_ = std::make_unique<StubSession>(GetParam().path, options);
    if (session_->port() == 0) {
      ADD_FAILURE() << "no waiting line:\n" << session_->out() << session_->err();
      return {"", -1};
    }
    for (std::string &c : commands)
      for (size_t at; (at = c.find("{pid}")) != std::string::npos;)
        c.replace(at, 5, std::to_string(session_->pid()));
    return run_gdb(elf_of(guest), session_->port(), commands, timeout_seconds);
  }

  std::string image_of(const std::string &guest) {
    return GetParam().elf ? elf_of(guest) : guest_image(guest);
  }

  StubSession &quix() { return *session_; }

private:
  std::unique_ptr<StubSession> session_;
};

TEST_P(GdbSession, BreakpointShowsArgumentsAndBacktrace) {
  GdbResult g = debug("gdb_target", {"break add", "continue", "bt", "continue", "info args",
                                     "delete", "continue"});
  EXPECT_TRUE(has(g.out, "Breakpoint 1, add (a=0, b=0) at ")) << g.out;
  EXPECT_TRUE(std::regex_search(g.out, std::regex("#1 +0x[0-9a-f]+ in compute \\(n=5\\) at "
                                                  "[^\n]*gdb_target.c:19\n#2 +0x[0-9a-f]+ in "
                                                  "main \\(\\) at [^\n]*gdb_target.c:26")))
      << g.out;
  // The second call: sum 0 + square(1).
  EXPECT_TRUE(has(g.out, "Breakpoint 1, add (a=0, b=1)")) << g.out;
  EXPECT_TRUE(has(g.out, "a = 0\nb = 1\n")) << g.out;
  EXPECT_TRUE(has(g.out, "[Inferior 1 (Remote target) exited normally]")) << g.out;
  EXPECT_EQ(quix().wait_exit(), 0);
  std::string out = quix().out();
  EXPECT_TRUE(has(out, "total 30\n")) << out;
  EXPECT_TRUE(has(out, "quix: HIT GOOD TRAP at eip = ")) << out;
  EXPECT_TRUE(has(out, "total guest instructions = ")) << out;
}

TEST_P(GdbSession, SourceSteppingAndInstructions) {
  GdbResult g = debug("gdb_target",
                      {"break compute", "continue", "next", "next", "step", "finish", "next",
                       "step", "bt 1", "stepi", "x/i $pc", "info line *$pc", "delete", "kill"});
  EXPECT_TRUE(has(g.out, "Breakpoint 1, compute (n=5) at ")) << g.out;
  // next: the loop's first line, then the call line; step enters square.
  EXPECT_TRUE(std::regex_search(g.out, std::regex("\n18\t  for \\(int i = 0; i < n; i\\+\\+\\) "
                                                  "\\{\n19\t    sum = add\\(sum, square\\(i\\)\\);"
                                                  "\nsquare \\(x=0\\) at [^\n]*gdb_target.c:14")))
      << g.out;
  // finish returns into the middle of line 19; next steps over add to
  // line 20, step goes on to the loop's increment.
  EXPECT_TRUE(std::regex_search(g.out, std::regex("\n0x[0-9a-f]+ in compute \\(n=5\\) at [^\n]*"
                                                  "gdb_target.c:19\n19\t[^\n]*\nValue returned "
                                                  "is \\$1 = 0\n20\t    counter = counter \\+ "
                                                  "1;\n18\t")))
      << g.out;
  EXPECT_TRUE(std::regex_search(g.out, std::regex("=> 0x[0-9a-f]+ <compute\\+[0-9]+>:\t[a-z]+")))
      << g.out;
  EXPECT_EQ(quix().wait_exit(), 0);
}

TEST_P(GdbSession, WatchStopsAtTheWritingInstruction) {
  GdbResult g = debug("gdb_target", {"watch counter", "continue", "x/i $pc-5", "p/x &counter",
                                     "continue", "delete", "rwatch total", "continue",
                                     "delete", "continue"});
  EXPECT_TRUE(has(g.out, "Hardware watchpoint 1: counter\n\nOld value = 0\nNew value = 1\n"))
      << g.out;
  // The instruction before the stop is the store (-O0 keeps it a move to
  // the absolute address).
  std::smatch store, address;
  ASSERT_TRUE(std::regex_search(g.out, store, std::regex(":\tmov +%eax,(0x[0-9a-f]+)\n")))
      << g.out;
  ASSERT_TRUE(std::regex_search(g.out, address, std::regex("\n\\$1 = (0x[0-9a-f]+)\n"))) << g.out;
  EXPECT_EQ(store[1], address[1]);
  EXPECT_TRUE(has(g.out, "Old value = 1\nNew value = 2\n")) << g.out;
  // The first read of total: main passes it to quix_put_dec.
  EXPECT_TRUE(std::regex_search(g.out, std::regex("Hardware read watchpoint 2: total\n\nValue = "
                                                  "30\n0x[0-9a-f]+ in main \\(\\) at [^\n]*:28")))
      << g.out;
  EXPECT_TRUE(has(g.out, "exited normally")) << g.out;
  EXPECT_EQ(quix().wait_exit(), 0);
}

TEST_P(GdbSession, ReadsRightAfterTheReadingInstructionStop) {
  // near_word's load reads the word 7 bytes after its own first byte; the
  // watchpoint over the load's own address bytes sees only its fetch.
  GdbResult g = debug("gdb_near", {"rwatch *(int *)&near", "continue", "p (int)$pc - (int)near_word",
                                   "delete", "awatch *(int *)&near", "continue", "delete",
                                   "rwatch *(int *)((char *)near_word + 1)", "continue"});
  EXPECT_TRUE(has(g.out, "Hardware read watchpoint 1: *(int *)&near\n\nValue = -1869574000\n"))
      << g.out;
  // Stopped after the load (5 bytes).
  EXPECT_TRUE(has(g.out, "$1 = 5\n")) << g.out;
  EXPECT_TRUE(has(g.out, "Hardware access (read/write) watchpoint 2: *(int *)&near\n\nValue = "
                         "-1869574000\n"))
      << g.out;
  EXPECT_TRUE(has(g.out, "exited normally")) << g.out;
  EXPECT_EQ(quix().wait_exit(), 0);
}

TEST_P(GdbSession, SetVarAndSetRegisterChangeTheGuest) {
  // total = 7 after compute: the guest prints it and returns 1.
  GdbResult g = debug("gdb_target", {"break gdb_target.c:27", "continue", "print total",
                                     "set var total = 7", "delete", "continue"});
  EXPECT_TRUE(has(g.out, "$1 = 30\n")) << g.out;
  EXPECT_TRUE(has(g.out, "[Inferior 1 (Remote target) exited with code 01]")) << g.out;
  EXPECT_EQ(quix().wait_exit(), 0);
  EXPECT_TRUE(has(quix().out(), "total 7\n")) << quix().out();
  EXPECT_TRUE(has(quix().out(), "quix: HIT BAD TRAP")) << quix().out();
}

TEST_P(GdbSession, SetEaxChangesTheReturnedValue) {
  GdbResult g = debug("gdb_target", {"break compute", "continue", "finish", "set $eax = 12",
                                     "info registers eax", "delete", "continue"});
  EXPECT_TRUE(has(g.out, "Value returned is $1 = 30")) << g.out;
  EXPECT_TRUE(std::regex_search(g.out, std::regex("eax +0xc +12\n"))) << g.out;
  EXPECT_TRUE(has(g.out, "exited with code 01")) << g.out;
  EXPECT_EQ(quix().wait_exit(), 0);
  EXPECT_TRUE(has(quix().out(), "total 12\n")) << quix().out();
}

TEST_P(GdbSession, RegistersAreQuixsOwn) {
  GdbResult g = debug("gdb_target", {"info registers", "set $eflags = 0xfff", "p $eflags",
                                     "set $cs = 0x23", "p $cs", "p/x $eip", "kill"});
  // Sixteen registers in the description's order, nothing else.
  std::regex line("\n([a-z]+) +0x[0-9a-f]+ ");
  std::string names;
  for (std::sregex_iterator it(g.out.begin(), g.out.end(), line), end; it != end; ++it)
    names += (*it)[1].str() + " ";
  EXPECT_EQ(names, "eax ecx edx ebx esp ebp esi edi eip eflags cs ss ds es fs gs ") << g.out;
  EXPECT_TRUE(std::regex_search(g.out, std::regex("\neflags +0x2 +\\[ \\]\n"))) << g.out;
  // Writing sets the five flags only; segment registers ignore writes.
  EXPECT_TRUE(has(g.out, "$1 = [ CF ZF SF DF OF ]\n")) << g.out;
  EXPECT_TRUE(has(g.out, "$2 = 8\n")) << g.out;
  EXPECT_TRUE(has(g.out, "$3 = 0x100000\n")) << g.out;
  EXPECT_EQ(quix().wait_exit(), 0);
}

// The i386 model's eflags has PF and AF as well, read from and written to
// the machine's own flags (the ELF file's note selects the model).
TEST_P(GdbSession, I386EflagsHasParityAndAdjust) {
  std::vector<std::string> options;
  if (!GetParam().elf) options = {"-m", "i386"};
  GdbResult g = debug("gdb_faults_i386", {"p $eflags", "set $eflags = 0xfff", "p $eflags",
                                          "set $eflags = 0x14", "p $eflags", "kill"}, options);
  EXPECT_TRUE(has(g.out, "$2 = [ CF PF AF ZF SF DF OF ]\n")) << g.out;
  EXPECT_TRUE(has(g.out, "$3 = [ PF AF ]\n")) << g.out;
  EXPECT_EQ(quix().wait_exit(), 0);
}

// gdb's interrupt stops a long repeated string instruction between two
// elements, on the instruction; stepi runs one element and stays there; and
// continuing writes every remaining byte once (the guest checks them).
TEST_P(GdbSession, InterruptStopsARepeatedStringInstructionBetweenElements) {
  std::vector<std::string> options;
  if (!GetParam().elf) options = {"-m", "i386"};
  GdbResult g = debug("gdb_rep", {"shell (sleep 0.3; kill -INT $PPID) &", "continue",
                                  "info symbol $pc", "p $ecx > 0 && $ecx < 0x3000000",
                                  "set $count = $ecx", "set $to = $edi", "stepi",
                                  "info symbol $pc", "p $count - $ecx", "p $edi - $to", "continue"},
                      options, 300);  // 200 million elements: a minute and more under a sanitizer
  EXPECT_TRUE(has(g.out, "Program received signal SIGINT")) << g.out;
  EXPECT_EQ(count(g.out, "\nrep_at in section .text\n"), 2) << g.out;
  EXPECT_TRUE(has(g.out, "$1 = 1\n")) << g.out;
  EXPECT_TRUE(has(g.out, "$2 = 1\n$3 = 1\n")) << g.out;
  EXPECT_TRUE(has(g.out, "[Inferior 1 (Remote target) exited normally]")) << g.out;
  EXPECT_EQ(quix().wait_exit(), 0);
  EXPECT_TRUE(has(quix().out(), "filled\n")) << quix().out();
}

TEST_P(GdbSession, InvalidOpcodeStopsWithSigillAtTheInstruction) {
  // 0x0f 0x05 is not in the tables; gdb writes it over the first instruction.
  // Continuing runs into it again; once gdb puts the instruction back, the
  // guest goes on from it.
  GdbResult g = debug("gdb_target", {"set $first = *(unsigned short *)$pc",
                                     "set {unsigned short}$pc = 0x050f", "continue", "p/x $pc",
                                     "continue", "p/x $pc", "set {unsigned short}$pc = $first",
                                     "continue"});
  EXPECT_TRUE(has(g.out, "Program received signal SIGILL, Illegal instruction.\n_start () at "))
      << g.out;
  EXPECT_TRUE(has(g.out, "$1 = 0x100000\n")) << g.out;
  EXPECT_TRUE(has(g.out, "$2 = 0x100000\n")) << g.out;
  EXPECT_TRUE(has(g.out, "[Inferior 1 (Remote target) exited normally]")) << g.out;
  EXPECT_EQ(quix().wait_exit(), 0);
  // Each run into it printed the report and the ABORT line as without gdb.
  std::string out = quix().out();
  std::regex report("invalid opcode\\(eip = 0x00100000\\): 0f 05 [^]*?quix: ABORT at eip = "
                    "0x00100008\n");
  EXPECT_EQ(std::distance(std::sregex_iterator(out.begin(), out.end(), report),
                          std::sregex_iterator()),
            2)
      << out;
}

// Ctrl-C at QUIX's own terminal: it stops a running guest as gdb's would;
// with the guest stopped nothing runs, and QUIX ends.
TEST_P(GdbSession, SigintToQuixStopsTheRunThenEndsQuix) {
  GdbResult g = debug("gdb_spin", {"shell (sleep 1; kill -INT {pid}) &", "continue",
                                   "print ticks > 0", "shell kill -INT {pid}", "shell sleep 1",
                                   "print ticks"});
  EXPECT_TRUE(has(g.out, "Program received signal SIGINT")) << g.out;
  EXPECT_TRUE(has(g.out, "$1 = 1\n")) << g.out;
  // Closed, or reset when gdb's acknowledgement was still unread.
  EXPECT_TRUE(std::regex_search(g.out, std::regex("Remote connection closed|Target disconnected")))
      << g.out;
  EXPECT_EQ(quix().wait_exit(), 130);
}

TEST_P(GdbSession, InterruptStopsAnEndlessGuest) {
  // A user's Ctrl-C in gdb: SIGINT to gdb, which sends the interrupt byte.
  GdbResult g = debug("gdb_spin", {"shell (sleep 1; kill -INT $PPID) &", "continue",
                                   "print ticks > 0", "kill"});
  EXPECT_TRUE(has(g.out, "Program received signal SIGINT")) << g.out;
  EXPECT_TRUE(has(g.out, "$1 = 1\n")) << g.out;
  EXPECT_EQ(quix().wait_exit(), 0);
  EXPECT_TRUE(has(quix().out(), "total guest instructions = ")) << quix().out();
}

// Under -d, what gdb writes (memory, a register, $pc) reaches the reference
// too: the run goes on to the trap with no difference reported. gdb's own
// write under the watchpoint does not stop; the guest's next one does.
TEST(GdbReference, WritesReachTheReference) {
  for (const char *reference : {QUIX_REF_PATH, QUIX_UNICORN_REF_PATH}) {
    SCOPED_TRACE(reference);
    StubSession quix(QUIX_HEADLESS_PATH, {"-d", reference, guest_image("gdb_target")});
    ASSERT_NE(quix.port(), 0) << quix.out() << quix.err();
    GdbResult g = run_gdb(elf_of("gdb_target"), quix.port(),
                          {"break compute", "continue", "watch counter", "set var counter = 5",
                           "continue", "delete", "finish", "set $eax = 12", "p counter", "next",
                           "jump 28"});
    EXPECT_TRUE(has(g.out, "Old value = 5\nNew value = 6\n")) << g.out;
    EXPECT_TRUE(has(g.out, "Value returned is $1 = 30\n$2 = 10\n")) << g.out;
    EXPECT_TRUE(has(g.out, "[Inferior 1 (Remote target) exited with code 01]")) << g.out;
    EXPECT_EQ(quix.wait_exit(), 0);
    std::string out = quix.out();
    EXPECT_FALSE(has(out, "difftest:")) << out;
    // jump skipped the line that prints "total ".
    EXPECT_TRUE(std::regex_search(
        out, std::regex("waiting for gdb on 127\\.0\\.0\\.1:[0-9]+\n12\nquix: HIT BAD TRAP")))
        << out;
  }
}

// A difference from the reference under -d stops gdb with SIGTRAP at the
// instruction after the one that differed, the report on QUIX's side. The
// run has ended there: continue prints the report again and the program
// ends with the same signal.
TEST(GdbReference, AMismatchStopsWithSigtrapAfterTheInstruction) {
  // This reference flips esi after instruction 1000.
  StubSession quix(QUIX_HEADLESS_PATH, {"-d", FIVE_ENTRIES_REF_PATH, elf_of("cpu_sort")});
  ASSERT_NE(quix.port(), 0) << quix.out() << quix.err();
  GdbResult g = run_gdb(elf_of("cpu_sort"), quix.port(), {"continue", "p/x $pc", "continue"});
  EXPECT_TRUE(has(g.out, "Program received signal SIGTRAP")) << g.out;
  EXPECT_FALSE(has(g.out, "SIGILL")) << g.out;
  EXPECT_TRUE(has(g.out, "Program terminated with signal SIGTRAP")) << g.out;
  EXPECT_EQ(quix.wait_exit(), 0);
  std::string out = quix.out();
  std::smatch m, pc;
  const std::regex report("difftest: the registers differ after instruction 1000 at eip "
                          "= 0x([0-9a-f]{8}):(( [0-9a-f]{2})+)\n  instruction: [a-z][^\n]*\n"
                          "  source: [^\n]*/cpu-tests/[a-z_]+\\.[ch]:[0-9]+\n  esi: [^\n]*\n  flags: [^\n]*\n");
  ASSERT_TRUE(std::regex_search(out, m, report)) << out;
  // Not a jump: the next instruction follows its bytes.
  uint32_t after = (uint32_t)std::stoul(m[1], nullptr, 16) + (uint32_t)m[2].length() / 3;
  char next[16], abort_line[48];
  std::snprintf(next, sizeof next, "0x%x", after);
  std::snprintf(abort_line, sizeof abort_line, "quix: ABORT at eip = 0x%08x\n", after);
  ASSERT_TRUE(std::regex_search(g.out, pc, std::regex("\n\\$1 = (0x[0-9a-f]+)\n"))) << g.out;
  EXPECT_EQ(pc[1], next) << g.out;
  EXPECT_TRUE(has(out, abort_line)) << out;
  // The report twice, the second time after the stop.
  std::string rest = m.suffix();
  EXPECT_TRUE(std::regex_search(rest, report)) << out;
}

INSTANTIATE_TEST_SUITE_P(Programs, GdbSession, ::testing::ValuesIn(programs),
                         [](const auto &info) { return std::string(info.param.name); });

// One guest instruction of each kind that faults (tests/gdb/guests/gdb_faults.c),
// with the label it sits at, a register it would have changed and the
// report QUIX prints for it.
struct FaultCase {
  const char *name;
  const char *guest;
  int which;
  const char *signal; // as gdb names it
  const char *at;     // null: outside guest memory, where $pc is `pc`
  const char *mnemonic;
  const char *check, *expect; // a command and a text of its output
  const char *report;
};
const FaultCase fault_cases[] = {
    {"store", "gdb_faults", 0, "SIGSEGV, Segmentation fault", "store_at", "mov", "x/x 0x9000000",
     "Cannot access memory at address 0x9000000", "physical address(0x09000000) is out of bound"},
    {"push", "gdb_faults", 1, "SIGSEGV, Segmentation fault", "push_at", "push", "p/x $esp", "= 0x9000000\n",
     "physical address(0x08fffffc) is out of bound"},
    {"call", "gdb_faults", 2, "SIGSEGV, Segmentation fault", "call_at", "call", "p/x $esp", "= 0x9000000\n",
     "physical address(0x08fffffc) is out of bound"},
    {"leave", "gdb_faults", 3, "SIGSEGV, Segmentation fault", "leave_at", "leave", "p $esp == $edx", "= 1\n",
     "physical address(0x09000000) is out of bound"},
    {"pop", "gdb_faults", 4, "SIGSEGV, Segmentation fault", "pop_at", "pop", "p $esp == $edx", "= 1\n",
     "physical address(0x09000000) is out of bound"},
    {"fetch", "gdb_faults", 5, "SIGSEGV, Segmentation fault", nullptr, "", "p/x $pc",
     "= 0x9000000\n", "physical address(0x09000000) is out of bound"},
    {"stub", "gdb_faults", 6, "SIGILL, Illegal instruction", "pusha_at", "pusha", "p $esp == $edx", "= 1\n",
     "please implement me"},
    {"jump16", "gdb_faults", 7, "SIGILL, Illegal instruction", "jump16_at", "jmpw", "p $esp == $edx", "= 1\n",
     "Assertion `op->width == 1 || op->width == 4' failed"},
    {"parity", "gdb_faults", 8, "SIGILL, Illegal instruction", "parity_at", "jp", "p $eflags", "[ ZF ]",
     "q86 does not have PF"},
    {"port_write", "gdb_faults", 9, "SIGBUS, Bus error", "out_at", "out", "p/x $al", "= 0x5\n",
     "Assertion `!is_write' failed"},
    {"port_read", "gdb_faults", 10, "SIGBUS, Bus error", "in_at", "in", "p/x $eax", "= 0x12345678\n",
     "Assertion `addr == I8042_DATA_PORT' failed"},
    {"divide", "gdb_faults", 11, "SIGFPE, Arithmetic exception", "divide_at", "div", "p/x $eax", "= 0x1234\n",
     "quix: divide error at eip = 0x"},
    {"invalid", "gdb_faults", 12, "SIGILL, Illegal instruction", "ud2_at", "ud2", "p/x $eax", "= 0x77\n",
     "invalid opcode(eip = 0x"},
    // The i386 model's several stack accesses: none is made when one stops.
    {"i386_pushf", "gdb_faults_i386", 0, "SIGSEGV, Segmentation fault", "pushf_at", "pushf",
     "p/x $esp", "= 0x9000000\n", "physical address(0x08fffffc) is out of bound"},
    {"i386_pushad", "gdb_faults_i386", 1, "SIGSEGV, Segmentation fault", "pushad_at", "pusha",
     "x/2xw 0", "0x11111111\t0x11111111", "physical address(0xfffffffc) is out of bound"},
    {"i386_popad", "gdb_faults_i386", 2, "SIGSEGV, Segmentation fault", "popad_at", "popa",
     "p/x $edi", "= 0x5a5a\n", "physical address(0x08000000) is out of bound"},
    {"i386_enter", "gdb_faults_i386", 3, "SIGSEGV, Segmentation fault", "enter_at", "enter",
     "x/xw $esp - 4", "0x22222222", "physical address(0x08fffffc) is out of bound"},
    // A repeated store stops at the first element past the end, the ones
    // before it done.
    {"i386_rep_past_the_end", "gdb_faults_i386", 4, "SIGSEGV, Segmentation fault", "rep_at", "rep stos",
     "p/x $ecx", "= 0x1000\n", "physical address(0x08000000) is out of bound"},
};

void PrintTo(const FaultCase &f, std::ostream *os) { *os << f.name; }
void PrintTo(const Program &p, std::ostream *os) { *os << p.name; }

class GdbFault : public ::testing::TestWithParam<std::tuple<Program, FaultCase>> {};

// The fault stops gdb at the instruction, which has had no effect; QUIX
// prints what it prints without gdb. Continuing faults there again, and
// kill ends QUIX as it always does.
TEST_P(GdbFault, StopsAtTheFaultingInstruction) {
  const auto &[program, f] = GetParam();
  StubSession quix(program.path, {elf_of(f.guest)});
  ASSERT_NE(quix.port(), 0) << quix.out() << quix.err();
  GdbResult g = run_gdb(elf_of(f.guest), quix.port(),
                        {"set var which = " + std::to_string(f.which), "continue",
                         "info symbol $pc", "x/i $pc", f.check, "bt", "continue",
                         "info symbol $pc", "kill"});
  EXPECT_EQ(count(g.out, std::string("Program received signal ") + f.signal + ".\n"), 2) << g.out;
  if (f.at) {
    EXPECT_EQ(count(g.out, std::string("\n") + f.at + " in section "), 2) << g.out;
  } else {
    EXPECT_EQ(count(g.out, "No symbol matches $pc."), 2) << g.out;
  }
  EXPECT_TRUE(std::regex_search(g.out, std::regex(std::string("\n=> 0x[0-9a-f]+[^\n]*:\t") +
                                                  f.mnemonic)))
      << g.out;
  EXPECT_TRUE(has(g.out, f.expect)) << g.out;
  EXPECT_TRUE(std::regex_search(g.out, std::regex("#0  0x[0-9a-f]+ in "))) << g.out;
  EXPECT_TRUE(has(g.out, "[Inferior 1 (Remote target) killed]")) << g.out;
  EXPECT_EQ(quix.wait_exit(), 0);
  EXPECT_EQ(count(quix.out() + quix.err(), f.report), 2) << quix.out() << quix.err();
  EXPECT_TRUE(has(quix.out(), "total guest instructions = ")) << quix.out();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, GdbFault, ::testing::Combine(::testing::Values(programs[0], programs[2]),
                                         ::testing::ValuesIn(fault_cases)),
    [](const auto &info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

} // namespace
