// Guest programs run in lock-step with a reference (-d): the programs agree
// with both references, QUIX's departures from the i386 are pointed at, a
// wrong reference is caught at its instruction, and a library that is no
// reference is a fatal stop.
#include "compared_run.h"
#include "elf_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <poll.h>
#include <regex>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace {

class Agreeing : public testing::TestWithParam<std::tuple<const char *, const char *>> {};

TEST_P(Agreeing, RunsToItsGoodTrapWithoutADifference) {
  auto [reference, image] = GetParam();
  RunResult r = run_compared(QUIX_HEADLESS_PATH, reference, image);
  std::string out = strip_ansi(r.out);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(out, "Differential testing against '" + std::string(reference) + "'")) << out;
  EXPECT_FALSE(has(out, "registers differ")) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
  EXPECT_TRUE(has(out, "quix: HIT GOOD TRAP")) << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(All, Agreeing,
                         testing::Combine(testing::ValuesIn(references),
                                          testing::ValuesIn(compared_images)),
                         [](const auto &info) {
                           std::string ref = name_of(std::get<0>(info.param));
                           return std::string(std::get<1>(info.param)) + "_" +
                                  (has(ref, "unicorn") ? "unicorn" : "quix");
                         });

// Under the i386 model both references run the same programs in lock-step,
// the flags the i386 defines compared after every instruction.
class AgreeingI386 : public testing::TestWithParam<std::tuple<const char *, const char *>> {};

TEST_P(AgreeingI386, RunsToItsGoodTrapWithoutADifference) {
  auto [reference, image] = GetParam();
  RunResult r = run_compared(QUIX_HEADLESS_PATH, reference, image, "", {"-m", "i386"});
  std::string out = strip_ansi(r.out);
  std::string tail = out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(out, "Differential testing against '" + std::string(reference) + "'")) << out;
  EXPECT_FALSE(has(out, "differ")) << tail;
  EXPECT_TRUE(has(out, "quix: HIT GOOD TRAP")) << tail;
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(All, AgreeingI386,
                         testing::Combine(testing::ValuesIn(references),
                                          testing::ValuesIn(i386_compared_images)),
                         [](const auto &info) {
                           std::string ref = name_of(std::get<0>(info.param));
                           return std::string(std::get<1>(info.param)) + "_" +
                                  (has(ref, "unicorn") ? "unicorn" : "quix");
                         });

// Both models print the same: the guest's serial output (all of standard
// output under -q) and its trap.
class BothModels : public testing::TestWithParam<const char *> {};

TEST_P(BothModels, PrintTheSameOutput) {
  RunOptions options;
  options.timeout_seconds = 240;
  RunResult q86 = run_program({QUIX_HEADLESS_PATH, "-q", "-b", "-m", "q86", guest_image(GetParam())},
                              options);
  RunResult i386 = run_program({QUIX_HEADLESS_PATH, "-q", "-b", "-m", "i386",
                                guest_image(GetParam())}, options);
  EXPECT_EQ(q86.exit_code, 0) << q86.err;
  EXPECT_EQ(i386.exit_code, 0) << i386.err;
  EXPECT_EQ(q86.out, i386.out);
  EXPECT_TRUE(has(q86.err, "quix: HIT GOOD TRAP")) << q86.err;
  EXPECT_TRUE(has(i386.err, "quix: HIT GOOD TRAP")) << i386.err;
}

INSTANTIATE_TEST_SUITE_P(All, BothModels, testing::ValuesIn(same_output_images),
                         [](const auto &info) { return std::string(info.param); });

// The reference starts from every byte the loader wrote: code below the
// raw image's base, data below it, and a segment's zero fill over the end
// of another segment (the reference must see the fill, not the bytes under it).
TEST(Compared, AnElfImageReachesTheReferenceWhereverItsSegmentsLie) {
  const std::vector<uint8_t> code = {
      0x0f, 0xb6, 0x05, 0x00, 0x00, 0x08, 0x00, // movzx eax, byte [0x80000]
      0x83, 0xe8, 0x2a,                         // sub eax, 0x2a
      0x03, 0x05, 0x08, 0x00, 0x30, 0x00,       // add eax, [0x300008]
      0xd6,                                     // trap
  };
  std::string path = write_temp(make_elf(0x1000, {{0x1000, code, 0x100},
                                                  {0x80000, {0x2a}, 1},
                                                  {0x300000, std::vector<uint8_t>(16, 0xff), 16},
                                                  {0x300004, {1, 2, 3, 4}, 8}},
                                         0));
  ASSERT_NE(path, "");
  for (const char *reference : references) {
    RunResult r = run_program({QUIX_HEADLESS_PATH, "-b", "-d", reference, path});
    std::string out = strip_ansi(r.out);
    EXPECT_FALSE(has(out, "registers differ")) << reference << "\n" << out;
    EXPECT_TRUE(has(out, "quix: HIT GOOD TRAP at eip = 0x00001010\n")) << reference << "\n" << out;
    EXPECT_EQ(r.exit_code, 0) << reference << "\n" << r.err;
    EXPECT_EQ(r.err, "") << reference;
  }
  unlink(path.c_str());
}

// Where QUIX departs from the i386 on purpose, Unicorn parts from it. The
// flags are not compared, so a flag rule shows where a flag is read into a
// register. The report disassembles the instruction, names its source line
// when the image is the ELF file, and shows both sides' flags.
struct Departure {
  const char *image;
  const char *why;
  const char *bytes;        // of the instruction the report points at (regex)
  const char *instruction;  // as Capstone prints it in AT&T syntax (regex)
  const char *source;       // the instruction's line in the guest's source
  const char *register_line; // the one differing register, or the first of them
  const char *flags;        // both sides' flags after the instruction
};

const Departure departures[] = {
    {"difftest_narrow_add_zf", "0x80 + 0x80 at 8 bits: ZF from the 32-bit sum -256", "0f 94 c3",
     "sete %bl", "narrow_add_zf.S:10", "ebx: QUIX 0x00000000, reference 0x00000001",
     "QUIX CF SF, reference CF PF ZF OF"},
    {"difftest_narrow_add_of", "0x7fff + 1 at 16 bits: a narrow add never sets OF", "0f 90 c1",
     "seto %cl", "narrow_add_of.S:9", "ecx: QUIX 0x00000000, reference 0x00000001",
     "QUIX none, reference PF AF SF OF"},
    {"difftest_far_call", "0x9a is a near call to its offset; the i386 loads the null selector",
     "9a [0-9a-f]{2} [0-9a-f]{2} 10 00 00 00", "lcalll \\$0x0:\\$0x[0-9a-f]+", "far_call.S:6",
     "esp: QUIX 0x07ffffd8, reference 0x07ffffdc", "QUIX none, reference none"},
};

TEST(Compared, DeparturesFromTheI386PartFromUnicornAtTheirInstruction) {
  for (const Departure &d : departures) {
    for (bool elf : {false, true}) {
      std::string image = elf ? std::string(QUIX_GUEST_DIR) + "/" + d.image + ".elf" : "";
      RunResult r = elf ? run_program({QUIX_HEADLESS_PATH, "-b", "-d", UNICORN_REF_PATH, image})
                        : run_compared(QUIX_HEADLESS_PATH, UNICORN_REF_PATH, d.image);
      std::string out = strip_ansi(r.out);
      SCOPED_TRACE(std::string(d.image) + (elf ? ".elf" : ".bin") + " (" + d.why + ")\n" + out);
      std::smatch m;
      ASSERT_TRUE(std::regex_search(out, m,
                                    std::regex(std::string("difftest: the registers differ after "
                                                           "instruction [0-9]+ at eip = "
                                                           "0x([0-9a-f]{8}): ") +
                                               d.bytes + "\n  instruction: ([^\n]*)\n")));
      EXPECT_TRUE(std::regex_match(m[2].str(), std::regex(d.instruction))) << m[2];
      // The line table's file name is the path the guest was built from.
      std::string source = std::string("  source: ") + QUIX_SOURCE_DIR + "/tests/difftest/guests/" +
                           d.source + "\n";
      EXPECT_EQ(has(out, source), elf) << source;
      EXPECT_TRUE(has(out, "  " + std::string(d.register_line) + "\n"));
      EXPECT_TRUE(has(out, "  flags: " + std::string(d.flags) + " (not compared under q86)\n"));
      // ABORT's line follows the flags, at QUIX's eip after the instruction.
      EXPECT_TRUE(std::regex_search(
          out, std::regex("\n  flags: [^\n]*\nquix: ABORT at eip = 0x[0-9a-f]{8}\n")));
      EXPECT_FALSE(has(out, "HIT"));
      EXPECT_EQ(r.exit_code, 0) << r.err;
    }
  }
}

// A reference that flips one register after its Nth instruction: the report
// names instruction N and that register alone.
TEST(Compared, AWrongReferenceIsCaughtAtItsInstruction) {
  for (const CorruptReference &c : corrupt_references) {
    RunResult r = run_compared(QUIX_HEADLESS_PATH, c.path, "cpu_sort");
    std::string out = strip_ansi(r.out);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        out, m,
        std::regex("difftest: the registers differ after instruction ([0-9]+) at eip = "
                   "0x[0-9a-f]{8}:( [0-9a-f]{2})+\n  instruction: [a-z][^\n]*\n"
                   "((  [a-z]{3}: [^\n]*\n)*)  flags: QUIX [^\n]* \\(the reference does not "
                   "report its flags\\)\nquix: ABORT")))
        << c.path << "\n" << out;
    EXPECT_EQ(std::stol(m[1]), c.after) << out;
    std::regex line("  " + std::string(c.reg) +
                    ": QUIX 0x([0-9a-f]{8}), reference 0x([0-9a-f]{8})\n");
    std::smatch l;
    std::string lines = m[3];
    ASSERT_TRUE(std::regex_match(lines, l, line)) << lines;
    EXPECT_EQ(std::stoul(l[1], nullptr, 16) ^ 1, std::stoul(l[2], nullptr, 16)) << lines;
  }
}

// n from the console is compared too.
TEST(Compared, ASingleStepIsCompared) {
  const CorruptReference &first = corrupt_references[1];
  ASSERT_EQ(first.after, 1);
  RunResult r = run_compared(QUIX_HEADLESS_PATH, first.path, "hello", "n\nn\nq\n");
  std::string out = strip_ansi(r.out);
  EXPECT_TRUE(has(out, "difftest: the registers differ after instruction 1 at eip = 0x00100000: "
                       "bc e0 ff ff 07\n  instruction: movl $0x7ffffe0, %esp\n"
                       "  eip: QUIX 0x00100005, reference 0x00100004\n"
                       "  flags: QUIX none (the reference does not report its flags)\n"
                       "quix: ABORT at eip = 0x00100005\n"))
      << out;
  EXPECT_TRUE(has(out, "Program execution has ended.")) << out;
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

// A reference's globals are its own, whatever their names: one that keeps
// its registers in a global `cpu`, linked without -Bsymbolic, runs the
// guest as QUIX's own reference does.
TEST(Compared, AReferenceGlobalNamedLikeOneOfQuixsIsItsOwn) {
  for (const char *program : {QUIX_HEADLESS_PATH, QUIX_PATH}) {
    RunResult r = run_compared(program, GLOBAL_CPU_REF_PATH, "hello");
    std::string out = strip_ansi(r.out);
    EXPECT_TRUE(has(out, "Hello, QUIX!\n")) << program << "\n" << out.substr(0, 3000);
    EXPECT_TRUE(has(out, "quix: HIT GOOD TRAP")) << program << "\n" << out.substr(0, 3000);
    EXPECT_FALSE(has(out, "registers differ")) << out.substr(0, 3000);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
}

// Straight-line code up to the last byte of memory: the references must not
// look past it.
TEST(Compared, CodeEndingAtTheLastByteOfMemoryRunsWithoutADifference) {
  const std::vector<uint8_t> code = {0xb8, 0, 0, 0, 0, 0xd6}; // mov eax, 0; trap
  const uint32_t at = 0x8000000 - (uint32_t)code.size();
  std::string image = write_temp(make_elf(at, {{at, code, (uint32_t)code.size()}}, 0));
  ASSERT_NE(image, "");
  for (const char *reference : references) {
    RunResult r = run_program({QUIX_HEADLESS_PATH, "-b", "-d", reference, image});
    std::string out = strip_ansi(r.out);
    EXPECT_TRUE(has(out, "quix: HIT GOOD TRAP at eip = 0x07ffffff\n")) << reference << "\n" << out;
    EXPECT_FALSE(has(out, "registers differ")) << reference << "\n" << out;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "") << reference;
  }
  unlink(image.c_str());
}

// Libraries that cannot serve: a fatal stop naming the file and the loader's
// message, or what the reference does wrong.
TEST(Compared, ALibraryThatIsNoReferenceIsAFatalStop) {
  const std::string missing = "/nonexistent/libref.so", directory = QUIX_SOURCE_DIR "/tests";
  const std::pair<std::string, std::string> cases[] = {
      {missing, "Can not open the reference '" + missing + "': " + missing +
                    ": cannot open shared object file: No such file or directory"},
      {directory, "Can not open the reference '" + directory + "': " + directory +
                      ": cannot read file data: Is a directory"},
      {FOUR_ENTRIES_REF_PATH, std::string("Can not bind 'difftest_exec' in the reference '") +
                                  FOUR_ENTRIES_REF_PATH + "': " + FOUR_ENTRIES_REF_PATH +
                                  ": undefined symbol: difftest_exec"},
      {PROGRAM_ENTRIES_REF_PATH, std::string("The reference '") + PROGRAM_ENTRIES_REF_PATH +
                                     "' writes QUIX's registers instead of its own"},
  };
  for (const auto &[path, message] : cases) {
    RunResult r = run_compared(QUIX_HEADLESS_PATH, path, "hello");
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_TRUE(has(r.err, "\33[1;31m" + message + "\33[0m\n")) << r.err;
    EXPECT_TRUE(has(r.err, "Assertion `")) << r.err;
    EXPECT_FALSE(has(r.out, "Welcome")) << r.out;
  }
}

// A reference stuck inside difftest_exec: the loop cannot see the first
// Ctrl-C, the second ends QUIX with status 130 and what it had written.
TEST(Compared, ASecondSigintEndsQuixStuckInTheReference) {
  int out[2], err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  std::string image = guest_image("gdb_spin");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    execl(QUIX_HEADLESS_PATH, QUIX_HEADLESS_PATH, "-b", "-d", HUNG_REF_PATH, image.c_str(),
          (char *)nullptr);
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  auto read_all = [](int fd, std::string &to, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    char buf[4096];
    ssize_t n;
    while (poll(&p, 1, timeout_ms) > 0 && (n = read(fd, buf, sizeof buf)) > 0) {
      to.append(buf, n);
      if (has(to, "corrupt reference: hanging\n")) return;
    }
  };
  std::string errors, output;
  read_all(err[0], errors, 20000);
  EXPECT_TRUE(has(errors, "corrupt reference: hanging\n")) << errors;
  kill(pid, SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(pid, SIGINT);
  int status = 0;
  for (int i = 0; i < 1000 && waitpid(pid, &status, WNOHANG) == 0; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  read_all(out[0], output, 0);
  close(out[0]);
  close(err[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << "status " << status;
  // The guest's line has no line feed: only the flush at the end shows it.
  EXPECT_TRUE(has(output, "spinning")) << output;
}

} // namespace
