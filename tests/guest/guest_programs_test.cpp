// The CPU test programs on the emulator and on the host processor, and the
// instruction-subset check of every guest image.
#include "guest_images.h"
#include "opcode_subset.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The colour codes belong to the text searched for; output with them stripped would not match.
const char *const GOOD_TRAP = "\33[1;31mquix: HIT GOOD TRAP\33[0m";

class CpuTestProgram : public testing::TestWithParam<const char *> {};

TEST_P(CpuTestProgram, RunsToGoodTrap) {
  // The second field of the options is the time limit in seconds. The exit status alone does not
  // settle the result: the trap line must be printed and no FAIL: may stand anywhere in the
  // output.
  RunResult r = run_program({QUIX_HEADLESS_PATH, "-b", guest_image(GetParam())}, {"", 60, {}, ""});
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find(GOOD_TRAP), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.out.find("FAIL: "), std::string::npos) << r.out;
}

// The same source built as a 32-bit Linux program prints the same lines on
// the host processor as on the emulator, right before the trap report.
TEST_P(CpuTestProgram, PrintsWhatTheHostProcessorPrints) {
  std::string native = std::string(QUIX_GUEST_DIR) + "/" + GetParam() + ".native";
  RunResult host = run_program({native});
  ASSERT_EQ(host.signal, 0);
  ASSERT_EQ(host.exit_code, 0) << host.out;
  // With empty host output the search below would shrink to the trap line alone and pass without
  // comparing anything, so at least one printed value is required first.
  ASSERT_NE(host.out.find(" = 0x"), std::string::npos) << host.out;

  RunResult emulated = run_program({QUIX_HEADLESS_PATH, "-b", guest_image(GetParam())}, {"", 60, {}, ""});
  ASSERT_FALSE(emulated.timed_out);
  // Joining the two strings demands that the host's lines stand unbroken and directly before the
  // trap line; what the emulator prints earlier is ignored.
  EXPECT_NE(emulated.out.find(host.out + GOOD_TRAP), std::string::npos)
      << "host processor:\n" << host.out << "\nemulator:\n" << emulated.out << emulated.err;
}

// The generator makes each program's name part of its test name, so such a name may hold just
// letters, digits and underscores, as gtest demands.
INSTANTIATE_TEST_SUITE_P(All, CpuTestProgram, testing::ValuesIn(cpu_test_programs),
                         [](const testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

// The checker's entries: a line of its own, then its source line and its
// hint (or, for a deliberate stop, its note), indented.
struct Finding { std::string line, at, hint, note; };

// Lines are told apart by prefix: rfind(x, 0) == 0 holds when the line starts with x, and 7 and 10
// are the lengths of the prefixes cut off. A detail line goes to the latest entry. One that comes
// before any entry becomes an entry itself, so stray output shows up in the callers' checks
// instead of vanishing.
std::vector<Finding> findings_of(const std::string &out) {
  std::vector<Finding> findings;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("    at ", 0) == 0 && !findings.empty()) findings.back().at = line.substr(7);
    else if (line.rfind("    hint: ", 0) == 0 && !findings.empty()) findings.back().hint = line.substr(10);
    else if (line.rfind("    note: ", 0) == 0 && !findings.empty()) findings.back().note = line.substr(10);
    else findings.push_back({line, "", "", ""});
  }
  return findings;
}

class GuestImage : public testing::TestWithParam<GuestImageFiles> {};

// Checked for the model its note names; for q86 the flags too, unless the
// image tests q86's own flag rules. A deliberate stop is all it may list.
TEST_P(GuestImage, KeepsToItsModel) {
  std::vector<std::string> argv = {QUIX_OPCHECK_PATH};
  if (GetParam().subset_only) argv.push_back("--subset-only");
  argv.push_back(GetParam().elf);
  RunResult r = run_program(argv);
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  // The exit status stays 0 when deliberate stops are listed, so the entries themselves are looked
  // at as well. With an empty listing the loop does nothing.
  for (const Finding &f : findings_of(r.out))
    EXPECT_NE(f.line.find("\t(a deliberate stop)"), std::string::npos) << f.line;
}

// The note is outside the loaded bytes: the image is what objcopy makes of
// the ELF file without it.
TEST_P(GuestImage, CarriesItsModelInANoteOutsideTheImage) {
  RunResult notes = run_program({"/usr/bin/readelf", "-n", "-W", GetParam().elf});
  ASSERT_EQ(notes.exit_code, 0) << notes.err;
  EXPECT_NE(notes.out.find("Displaying notes found in: .note.quix\n"), std::string::npos) << notes.out;
  // The bytes of the model's name with its closing NUL, as readelf prints them: 69 33 38 36 00 is
  // i386, 71 38 36 00 is q86.
  const std::string desc = std::string(GetParam().model) == "i386" ? "69 33 38 36 00" : "71 38 36 00";
  // Each byte takes two digits and a space, the last one no space, so size / 3 + 1 is the byte
  // count: 14 / 3 + 1 = 5 for i386 and 11 / 3 + 1 = 4 for q86. That one digit completes readelf's
  // eight-digit size.
  EXPECT_NE(notes.out.find("QUIX                 0x0000000" + std::to_string(desc.size() / 3 + 1)),
            std::string::npos) << notes.out;
  EXPECT_NE(notes.out.find("description data: " + desc + " \n"), std::string::npos) << notes.out;
  RunResult sections = run_program({"/usr/bin/readelf", "-S", "-W", GetParam().elf});
  // The address is zero, and just spaces stand between the entry size 00 and the link 0, where
  // readelf would put the flags. Without the A flag the section takes no memory in the loaded
  // program. The last column is the alignment of 4.
  std::regex note_section(R"(\.note\.quix +NOTE +00000000 [0-9a-f]+ [0-9a-f]+ 00 +0 +0 +4\n)");
  EXPECT_TRUE(std::regex_search(sections.out, note_section)) << sections.out;

  // The image's name in both paths keeps the cases from overwriting each other's files when they
  // run side by side. TempDir ends in a slash, so the parts are simply joined.
  std::string dir = testing::TempDir(), stripped = dir + GetParam().name + ".stripped.elf";
  std::string bin = dir + GetParam().name + ".stripped.bin";
  ASSERT_EQ(run_program({"/usr/bin/objcopy", "--remove-section=.note.quix", GetParam().elf, stripped}).exit_code, 0);
  ASSERT_EQ(run_program({"/usr/bin/objcopy", "-O", "binary", stripped, bin}).exit_code, 0);
  RunResult same = run_program({"/usr/bin/cmp", bin, GetParam().bin});
  EXPECT_EQ(same.exit_code, 0) << same.out << same.err;
}

INSTANTIATE_TEST_SUITE_P(All, GuestImage, testing::ValuesIn(all_guest_images),
                         [](const testing::TestParamInfo<GuestImageFiles> &info) { return std::string(info.param.name); });

TEST(OpcodeChecker, ListsEachOffendingInstructionWithItsAddressSourceLineAndHint) {
  RunResult r = run_program({QUIX_OPCHECK_PATH, OPCHECK_FIXTURE});
  // Status 1 means that offending instructions were found; 2, in the tests below, means that the
  // file or the arguments were refused.
  EXPECT_EQ(r.exit_code, 1) << r.err;
  // The deliberate stop is listed but not counted.
  EXPECT_NE(r.err.find("7 instructions the machine does not run"), std::string::npos) << r.err;
  std::vector<Finding> findings = findings_of(r.out);
  // Address and bytes, then objdump's own text (which varies between
  // versions), then the reason; the line of fixtures/forbidden.S; the start
  // of the hint (of the note for the deliberate stop).
  struct Expected { const char *where, *reason; int line; const char *hint; };
  // Bytes between the entries are not listed: the shift at 0x0010000e is four bytes long and ends
  // at 0x00100012, while the next entry is at 0x00100015. A line of 0 switches the check of the
  // source line off.
  const Expected expected[] = {
      {"0x00100005: f3 a4\t", "(prefix 0xf3)", 7, "a string instruction with rep"},
      {"0x00100007: 93\t", "(opcode 0x93 is not implemented)", 8, "build it for the i386 model"},
      {"0x00100008: 98\t", "(opcode 0x98 is a stub)", 9, "cwtl sign-extends %ax"},
      {"0x00100009: 7a 00\t", "(opcode 0x7a tests the parity flag)", 10, "parity tests"},
      {"0x0010000b: c1 c8 03\t", "(opcode 0xc1 /1 is not implemented)", 11, "a rotate right: use quix_rotr32"},
      {"0x0010000e: 0f ac d9 01\t", "(opcode 0x0f 0xac is not implemented)", 12, "a 64-bit shift right: use quix_shr64"},
      // Bytes the assembler was given as data have no line of their own.
      {"0x00100015: 66 e8 00 00\t", "(0x66 before 0xe8: no 16-bit immediate or displacement)", 0,
       "a 16-bit call, jump, return"},
      {"0x00100019: 0f 0b\t", "(a deliberate stop)", 15, "ud2 stops the run on purpose"},
  };
  ASSERT_EQ(findings.size(), sizeof expected / sizeof expected[0]) << r.out;
  const std::string prefix = std::string(OPCHECK_FIXTURE) + ": ";
  for (size_t i = 0; i < findings.size(); i++) {
    const std::string &line = findings[i].line;
    std::string reason = expected[i].reason;
    EXPECT_EQ(line.rfind(prefix + expected[i].where, 0), 0u) << line;
    EXPECT_GE(line.size(), reason.size());
    // The start of a substr may not lie past the end, and size() - reason.size() would wrap for a
    // line shorter than the reason. Taking the smaller length compares the whole short line
    // instead, which then fails as an ordinary mismatch.
    EXPECT_EQ(line.substr(line.size() - std::min(line.size(), reason.size())), reason) << line;
    if (expected[i].line) {
      EXPECT_EQ(findings[i].at, std::string(QUIX_SOURCE_DIR) + "/tests/guest/fixtures/forbidden.S:" +
                                    std::to_string(expected[i].line)) << line;
    }
    const bool stop = reason == "(a deliberate stop)";
    const std::string &hint = stop ? findings[i].note : findings[i].hint;
    EXPECT_EQ(hint.rfind(expected[i].hint, 0), 0u) << line << "\n" << hint;
    EXPECT_EQ((stop ? findings[i].hint : findings[i].note), "") << line;
  }
}

// __builtin_trap through the kit: the build passed it, the checker notes the
// ud2 for either model with its source line and exits 0, and the run stops
// at that address.
TEST(OpcodeChecker, NotesUd2AsADeliberateStop) {
  const std::string elf = std::string(QUIX_GUEST_DIR) + "/opcheck_trap.elf";
  std::string address;
  for (const char *model : {"q86", "i386"}) {
    RunResult r = run_program({QUIX_OPCHECK_PATH, "--model", model, elf});
    EXPECT_EQ(r.exit_code, 0) << model << "\n" << r.out << r.err;
    EXPECT_EQ(r.err, "") << model;
    std::vector<Finding> findings = findings_of(r.out);
    ASSERT_EQ(findings.size(), 1u) << model << "\n" << r.out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(findings[0].line, m, std::regex(": (0x[0-9a-f]{8}): 0f 0b\t[^\t]*\t\\(a deliberate stop\\)$")))
        << findings[0].line;
    // Copied out of m, whose matches point into findings, gone at the end of this pass. The regex
    // has made sure that it is 0x and eight digits, the form in which the emulator's message is
    // searched for below.
    address = m[1];
    EXPECT_EQ(findings[0].at, std::string(QUIX_SOURCE_DIR) + "/tests/guest/fixtures/trap.c:7") << model;
    EXPECT_EQ(findings[0].hint, "") << model;
    EXPECT_NE(findings[0].note.find("__builtin_trap"), std::string::npos) << findings[0].note;
  }
  RunResult run = run_program({QUIX_HEADLESS_PATH, "-b", elf}, {"", 60, {}, ""});
  // The address the checker printed must turn up in the emulator's own report, and the program's
  // last output must come right before it, so nothing printed ahead of the stop may be lost.
  EXPECT_NE(run.out.find("before the stop\ninvalid opcode(eip = " + address + "): 0f 0b "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("ABORT"), std::string::npos) << run.out;
}

// Every finding the checker can make comes with a hint: every opcode, 0x0f
// page entry and group entry of each model's tables, behind each prefix the
// models know and cut short after each byte. A finding kind without a hint
// fails, named once with an example.
TEST(OpcodeChecker, EveryFindingHasAHint) {
  // -1 stands for no prefix. With 12 choices here, 2 pages, 256 opcodes and 8 reg values, the
  // loops build 12 * 2 * 256 * 8 = 49152 encodings per model, each then tried at every length.
  const int prefixes[] = {-1, 0x66, 0xf0, 0xf2, 0xf3, 0x26, 0x2e, 0x36, 0x3e, 0x64, 0x65, 0x67};
  for (CpuModel model : {CpuModel::q86, CpuModel::i386}) {
    std::map<std::string, std::string> unhinted;  // reason: the first encoding with it
    size_t findings = 0;
    for (int prefix : prefixes)
      for (int page = 0; page < 2; page++)
        for (int op = 0; op < 256; op++)
          for (int reg = 0; reg < 8; reg++) {
            std::vector<uint8_t> bytes;
            if (prefix >= 0) bytes.push_back((uint8_t)prefix);
            if (page) bytes.push_back(0x0f);
            bytes.push_back((uint8_t)op);
            // reg goes into bits 3 to 5 of the ModRM byte, where group opcodes keep their entry
            // number. The low bit of the opcode picks the form: 0xff with reg 3 gives 0xd8, a
            // register operand, and 0xfe with reg 1 gives 0x08, a memory operand.
            bytes.push_back((uint8_t)(reg << 3 | (op & 1 ? 0xc0 : 0)));  // a memory and a register form
            bytes.resize(bytes.size() + 6, 0xfb);
            for (size_t n = 1; n <= bytes.size(); n++) {
              // Short cuts reach reasons that whole instructions do not, such as a lone 0x66,
              // judged a prefix without an instruction.
              std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + (long)n);
              std::string reason = opcode_subset_violation(cut, model);
              if (reason.empty()) continue;
              findings++;
              if (opcode_subset_hint(cut, model).empty() && !unhinted.count(reason)) {
                std::ostringstream hex;
                for (uint8_t b : cut) hex << std::hex << (b < 16 ? "0" : "") << (int)b << ' ';
                unhinted[reason] = hex.str();
              }
            }
          }
    // Keeps the test from passing on nothing: if no violations were reported, there would be no
    // reason without a hint either.
    EXPECT_GT(findings, 10000u) << cpu_model_name(model);
    for (const auto &[reason, example] : unhinted)
      ADD_FAILURE() << cpu_model_name(model) << ": \"" << reason << "\" has no hint (e.g. " << example << ")";
  }
}

TEST(OpcodeChecker, RefusesAFileItCannotRead) {
  RunResult r = run_program({QUIX_OPCHECK_PATH, std::string(QUIX_BINARY_DIR) + "/no-such-file.elf"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("no-such-file.elf: cannot open"), std::string::npos) << r.err;
}

// objdump would check the wrong file, or take the name for its options.
TEST(OpcodeChecker, RefusesAFileThatIsNotAnI386Executable) {
  for (const std::string &file : {std::string("/bin/true"), std::string(OPCHECK_FIXTURE_OBJECT),
                                  std::string(QUIX_SOURCE_DIR) + "/README.md"}) {
    RunResult r = run_program({QUIX_OPCHECK_PATH, file});
    EXPECT_EQ(r.exit_code, 2) << file << "\n" << r.out << r.err;
    EXPECT_EQ(r.out, "") << file;
    EXPECT_NE(r.err.find(file + ": not an ELF32 i386 executable"), std::string::npos) << r.err;
  }
}

// objdump reads a name that starts with @ as a file of further arguments;
// the checker must look at the file of that name.
TEST(OpcodeChecker, ChecksAFileWhoseNameLooksLikeAnOption) {
  std::string dir = testing::TempDir() + "opcheck-names";
  ASSERT_EQ(run_program({"/bin/mkdir", "-p", dir}).exit_code, 0);
  for (const char *name : {"@forbidden.elf", "-forbidden.elf"}) {
    // cp gets the name behind a directory, so it does not take it for an option itself. The
    // checker is then started inside that directory with the bare name, because a full path would
    // start with a slash and miss the case.
    ASSERT_EQ(run_program({"/bin/cp", OPCHECK_FIXTURE, dir + "/" + name}).exit_code, 0);
    RunResult r = run_program({QUIX_OPCHECK_PATH, name}, {"", 30, {}, dir});
    EXPECT_EQ(r.exit_code, 1) << name << "\n" << r.err;
    EXPECT_NE(r.err.find(std::string(name) + ": 7 instructions the machine does not run"), std::string::npos)
        << name << "\n" << r.err;
  }
}

// The lines of a fixture that end in "flagged", as "file:line".
std::set<std::string> marked_lines(const std::string &file, const std::string &marker) {
  // The lines come back in the form the checker prints them in, the path as given and a number
  // counted from 1, so the sets can be compared directly. A file that cannot be opened yields an
  // empty set, which is why the callers check the size first.
  std::set<std::string> lines;
  std::ifstream in(file);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    number++;
    // The length test must come first: for a line shorter than the marker the subtraction would
    // wrap and compare would throw. The marker has to be the very end of the line; a trailing
    // space hides it.
    if (line.size() >= marker.size() && line.compare(line.size() - marker.size(), marker.size(), marker) == 0)
      lines.insert(file + ":" + std::to_string(number));
  }
  return lines;
}

// The source lines of the checker's flag findings, each with the i386 hint.
std::set<std::string> flagged_lines(const RunResult &r) {
  // Works as a small state machine over the listing, relying on the order entry, source line,
  // hint. An entry sets flags when its reason speaks of flags, the source line is kept in at, and
  // the hint line records it. Being a set, the result holds a source line once, however many
  // findings it has.
  std::set<std::string> lines;
  std::istringstream in(r.out);
  std::string line, at;
  bool flags = false;
  while (std::getline(in, line)) {
    if (line.rfind("    at ", 0) == 0) at = line.substr(7);
    else if (line.rfind("    hint: ", 0) == 0) {
      if (flags) {
        // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and cannot
        // stand in a function that returns a set.
        EXPECT_EQ(line.substr(10), I386_MODEL_HINT);
        lines.insert(at);
      }
    } else {
      flags = line.find("from the i386's, read by ") != std::string::npos;
      // Forgets the previous entry's source line; otherwise an entry without one would be recorded
      // under its predecessor's.
      at.clear();
    }
  }
  return lines;
}

TEST(FlagCheck, ReportsTheNarrowArithmeticWhoseDifferingFlagsAreRead) {
  std::set<std::string> expected = marked_lines(std::string(QUIX_SOURCE_DIR) + "/tests/guest/fixtures/flags.S",
                                                "# flagged");
  // Guards against a missing fixture or a changed marker, with which the comparison would be
  // against an empty set.
  ASSERT_GT(expected.size(), 20u);
  // The second pass gives no --model at all and must come out the same, so the fixture is judged
  // as q86 by default.
  for (const char *model : {"--model=q86", ""}) {
    std::vector<std::string> argv = {QUIX_OPCHECK_PATH, FLAGS_FIXTURE};
    if (*model) argv.insert(argv.begin() + 1, model);
    RunResult r = run_program(argv);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(flagged_lines(r), expected) << r.out;
    // The checker counts findings while the set counts source lines, so this also demands one
    // finding for each marked line.
    EXPECT_NE(r.err.find(std::to_string(expected.size()) + " instructions whose flags differ from the i386's"),
              std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("the machine does not run"), std::string::npos) << r.err;
  }
  RunResult subset = run_program({QUIX_OPCHECK_PATH, "--subset-only", FLAGS_FIXTURE});
  EXPECT_EQ(subset.exit_code, 0) << subset.out << subset.err;
  RunResult i386 = run_program({QUIX_OPCHECK_PATH, "--model", "i386", FLAGS_FIXTURE});
  EXPECT_EQ(i386.exit_code, 0) << i386.out << i386.err;
  EXPECT_EQ(i386.out, "");
}

// A finding names the instruction that reads the flag.
TEST(FlagCheck, NamesTheFlagAndTheInstructionThatReadsIt) {
  RunResult r = run_program({QUIX_OPCHECK_PATH, FLAGS_FIXTURE});
  // This pattern spells out one whole entry. The add at 0x00100000 is two bytes, 00 d8, so the
  // sete that reads its ZF right after it is at 0x00100002. The spacing before the operands is
  // left open.
  std::regex first(std::string("^") + FLAGS_FIXTURE +
                   R"(: 0x00100000: 00 d8\tadd +%bl,%al\t\(8-bit add: ZF differs from the i386's, read by sete at 0x00100002\)\n)");
  EXPECT_TRUE(std::regex_search(r.out, first)) << r.out;
  EXPECT_NE(r.out.find("(16-bit add: OF differs from the i386's, read by seto at "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(8-bit adc: CF differs from the i386's, read by jb at "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(imul: CF differs from the i386's, read by setb at "), std::string::npos) << r.out;
}

// The issue's C at the kit's -O2: the q86 image is reported where its flags
// are wrong, the same source built for the i386 model is clean by its note,
// and --model overrides the note.
TEST(FlagCheck, FindsWhatOrdinaryCReadsOfTheFlags) {
  std::set<std::string> expected =
      marked_lines(std::string(QUIX_SOURCE_DIR) + "/tests/guest/fixtures/flags.c", "/* flagged */");
  ASSERT_EQ(expected.size(), 4u);
  const std::string q86 = std::string(QUIX_GUEST_DIR) + "/opcheck_flags_q86.elf";
  const std::string i386 = std::string(QUIX_GUEST_DIR) + "/opcheck_flags_i386.elf";
  RunResult r = run_program({QUIX_OPCHECK_PATH, q86});
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_EQ(flagged_lines(r), expected) << r.out;
  RunResult clean = run_program({QUIX_OPCHECK_PATH, i386});
  EXPECT_EQ(clean.exit_code, 0) << clean.out << clean.err;
  EXPECT_EQ(clean.out, "");
  // Taken as q86 against its note, the i386 image must show findings. Which lines they are on is
  // not compared, as the marks are for the q86 build.
  RunResult overridden = run_program({QUIX_OPCHECK_PATH, "--model", "q86", i386});
  EXPECT_EQ(overridden.exit_code, 1) << overridden.out << overridden.err;
  EXPECT_FALSE(flagged_lines(overridden).empty()) << overridden.out;
}

// A damaged file or note is refused with a message, never a crash.
TEST(OpcodeChecker, RefusesADamagedModelNote) {
  std::ifstream in(std::string(QUIX_GUEST_DIR) + "/opcheck_flags_i386.elf", std::ios::binary);
  const std::string elf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The length is given because the literal contains NULs, at which a plain conversion would stop:
  // QUIX and 4 NULs, i386 and 1 NUL make 13. note is thus the offset of the name field, and the
  // note's header lies before it, with the description size at note - 8 and the type at note - 4.
  // The description starts at note + 8 and its NUL is at note + 12.
  const size_t note = elf.find(std::string("QUIX\0\0\0\0i386\0", 13));
  ASSERT_NE(note, std::string::npos);
  // Writes v low byte first, the byte order of an i386 ELF file: 0xfffffff0 becomes f0 ff ff ff.
  auto put32 = [](std::string &f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) f[at + i] = (char)(v >> 8 * i);
  };
  struct Damage { const char *name; std::function<void(std::string &)> apply; int status; const char *message; };
  // Offset 32 of an ELF32 header holds the file offset of the section headers, and 52 is the size
  // of that header, so the last case keeps the header and nothing it points to.
  const Damage damages[] = {
      {"unknown model", [&](std::string &f) { f.replace(note + 8, 4, "i486"); }, 2,
       "its .note.quix names no known model: 'i486'"},
      {"desc past the note", [&](std::string &f) { put32(f, note - 8, 0xffffffff); }, 2,
       "its .note.quix is not one QUIX note naming a model"},
      {"desc without its NUL", [&](std::string &f) { f[note + 12] = 'x'; }, 2,
       "its .note.quix is not one QUIX note naming a model"},
      {"wrong note type", [&](std::string &f) { put32(f, note - 4, 2); }, 2,
       "its .note.quix is not one QUIX note naming a model"},
      {"section headers past the end", [&](std::string &f) { put32(f, 32, 0xfffffff0); }, 2, "cannot disassemble"},
      {"cut short", [&](std::string &f) { f.resize(200); }, 2, "cannot disassemble"},
      {"header only", [&](std::string &f) { f.resize(52); }, 2, ""},
  };
  for (const Damage &d : damages) {
    std::string file = elf;
    d.apply(file);
    std::string path = testing::TempDir() + "damaged.elf";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the checker opens it.
    std::ofstream(path, std::ios::binary) << file;
    RunResult r = run_program({QUIX_OPCHECK_PATH, path});
    EXPECT_EQ(r.signal, 0) << d.name;
    EXPECT_EQ(r.exit_code, d.status) << d.name << "\n" << r.out << r.err;
    // An empty message is found in any text, so for the header-only case the status and the
    // absence of a signal are all that counts.
    EXPECT_NE(r.err.find(d.message), std::string::npos) << d.name << "\n" << r.err;
    // --model takes the place of the note.
    if (std::string(d.message).find("note") != std::string::npos) {
      // Selected by the word note in the message, which the first four cases have. The others
      // damage the file itself and are left out.
      EXPECT_EQ(run_program({QUIX_OPCHECK_PATH, "--model", "i386", path}).exit_code, 0) << d.name;
    }
  }
}

TEST(OpcodeChecker, RefusesAnUnknownModel) {
  for (const char *arg : {"--model=i486", "--model="}) {
    // arg + 8 skips the eight characters of --model= and leaves the value, i486 or nothing, as the
    // message should quote it.
    RunResult r = run_program({QUIX_OPCHECK_PATH, arg, OPCHECK_FIXTURE});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("unknown model '" + std::string(arg + 8) + "' (the models are q86 and i386)"),
              std::string::npos) << r.err;
  }
  RunResult missing = run_program({QUIX_OPCHECK_PATH, OPCHECK_FIXTURE, "--model"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_NE(missing.err.find("usage: "), std::string::npos) << missing.err;
}

struct SubsetCase {
  const char *name;
  std::vector<uint8_t> bytes;
  const char *reason;  // "" when the instruction runs
};

TEST(OpcodeChecker, JudgesOpcodesPrefixesAndGroupEntries) {
  // The number after the slash is the group entry, bits 3 to 5 of the byte after the opcode: 0xc8
  // is 11 001 000 in binary, hence 0xc1 /1, and 0x38 is 00 111 000, hence 0xff /7. 0xff 0x18,
  // entry 3, passes here but is refused for the i386 model in the next test.
  const SubsetCase cases[] = {
      {"mov imm to eax", {0xb8, 1, 0, 0, 0}, ""},
      {"operand size prefix", {0x66, 0xb8, 1, 0}, ""},
      {"two prefixes", {0x66, 0x66, 0x90}, ""},
      {"movzx", {0x0f, 0xb6, 0xc0}, ""},
      {"jcc rel32", {0x0f, 0x84, 0, 0, 0, 0}, ""},
      {"sete", {0x0f, 0x94, 0xc0}, ""},
      {"push r/m", {0xff, 0x34, 0x24}, ""},
      {"call r/m far form", {0xff, 0x18}, ""},
      {"shl", {0xc1, 0xe0, 3}, ""},
      {"sar by cl", {0xd3, 0xf8}, ""},
      {"rol", {0xd1, 0xc0}, ""},
      {"neg", {0xf7, 0xd8}, ""},
      {"test imm", {0xf6, 0xc1, 1}, ""},
      {"dec byte", {0xfe, 0xc8}, ""},
      {"imul3 byte immediate", {0x6b, 0xc0, 3}, ""},
      {"jecxz", {0xe3, 0}, ""},
      {"16-bit push imm8", {0x66, 0x6a, 1}, ""},
      {"trap", {0xd6}, ""},
      {"ff /7", {0xff, 0x38}, "opcode 0xff /7 is not implemented"},
      {"f6 /1", {0xf6, 0x08}, "opcode 0xf6 /1 is not implemented"},
      {"fe /2", {0xfe, 0x10}, "opcode 0xfe /2 is not implemented"},
      {"ror", {0xc1, 0xc8, 3}, "opcode 0xc1 /1 is not implemented"},
      {"rcl", {0xd1, 0xd0}, "opcode 0xd1 /2 is not implemented"},
      {"group 7", {0x0f, 0x01, 0x10}, "opcode 0x0f 0x01 is not implemented"},
      {"syscall page", {0x0f, 0x05}, "opcode 0x0f 0x05 is not implemented"},
      {"int", {0xcd, 0x80}, "opcode 0xcd is not implemented"},
      {"pusha", {0x60}, "opcode 0x60 is a stub"},
      {"popa", {0x61}, "opcode 0x61 is a stub"},
      {"cwtl", {0x98}, "opcode 0x98 is a stub"},
      {"jnp", {0x7b, 0}, "opcode 0x7b tests the parity flag"},
      {"setp", {0x0f, 0x9a, 0xc0}, "opcode 0x0f 0x9a tests the parity flag"},
      {"jp rel32", {0x0f, 0x8a, 0, 0, 0, 0}, "opcode 0x0f 0x8a tests the parity flag"},
      {"rep", {0xf3, 0xa5}, "prefix 0xf3"},
      {"lock", {0xf0, 0x01, 0x00}, "prefix 0xf0"},
      {"cs nop padding", {0x2e, 0x8d, 0xb4, 0x26, 0, 0, 0, 0}, "prefix 0x2e"},
      {"address size", {0x67, 0x8b, 0x00}, "prefix 0x67"},
      {"prefix after 0x66", {0x66, 0xf3, 0xa5}, "prefix 0xf3"},
      {"16-bit call", {0x66, 0xe8, 0, 0}, "0x66 before 0xe8: no 16-bit immediate or displacement"},
      {"16-bit push imm", {0x66, 0x68, 0, 0}, "0x66 before 0x68: no 16-bit immediate or displacement"},
      {"16-bit ret", {0x66, 0xc3}, "0x66 before 0xc3: no 16-bit call or return"},
      {"16-bit jcc rel", {0x66, 0x0f, 0x85, 0, 0}, "0x66 before a jcc with a 32-bit displacement"},
      {"lone prefix", {0x66}, "prefix without an instruction"},
  };
  for (const SubsetCase &c : cases) EXPECT_EQ(opcode_subset_violation(c.bytes), c.reason) << c.name;
}

TEST(OpcodeChecker, JudgesTheI386Model) {
  // The operand form matters in some rows: 0x0f 0xc7 with 0x08 is entry 1 on memory and passes,
  // with 0xc8 it is entry 1 on a register and is refused. ud2 is a violation at this level too; it
  // is the checker's listing that names it a deliberate stop and leaves it out of the count.
  const SubsetCase cases[] = {
      // What q86 lacks and the i386 model has.
      {"xchg", {0x93}, ""}, {"xchg ah al", {0x86, 0xe0}, ""}, {"cwtl", {0x98}, ""},
      {"pusha", {0x60}, ""}, {"popa", {0x61}, ""}, {"pushf", {0x9c}, ""}, {"popf", {0x9d}, ""},
      {"sahf", {0x9e}, ""}, {"lahf", {0x9f}, ""}, {"daa", {0x27}, ""}, {"aas", {0x3f}, ""},
      {"aam", {0xd4, 0x0a}, ""}, {"aad", {0xd5, 0x0a}, ""}, {"xlat", {0xd7}, ""},
      {"jp", {0x7a, 0}, ""}, {"setnp", {0x0f, 0x9b, 0xc0}, ""}, {"cmovne", {0x0f, 0x45, 0xc1}, ""},
      {"ror", {0xc1, 0xc8, 3}, ""}, {"rcl", {0xd1, 0xd0}, ""}, {"rcr by cl", {0xd3, 0xd8}, ""},
      {"shld", {0x0f, 0xa4, 0xc2, 5}, ""}, {"shrd cl", {0x0f, 0xad, 0xd0}, ""},
      {"bt", {0x0f, 0xa3, 0xc1}, ""}, {"bts imm", {0x0f, 0xba, 0xe8, 3}, ""}, {"btc", {0x0f, 0xbb, 0xc1}, ""},
      {"bsf", {0x0f, 0xbc, 0xc1}, ""}, {"bsr", {0x0f, 0xbd, 0xc1}, ""},
      {"tzcnt", {0xf3, 0x0f, 0xbc, 0xc1}, ""}, {"lzcnt", {0xf3, 0x0f, 0xbd, 0xc1}, ""},
      {"xadd", {0x0f, 0xc1, 0x08}, ""}, {"cmpxchg", {0x0f, 0xb1, 0x08}, ""},
      {"lock cmpxchg8b", {0xf0, 0x0f, 0xc7, 0x08}, ""}, {"bswap", {0x0f, 0xc9}, ""},
      {"rep movsl", {0xf3, 0xa5}, ""}, {"rep stosw", {0x66, 0xf3, 0xab}, ""}, {"repne scasb", {0xf2, 0xae}, ""},
      {"repe cmpsb", {0xf3, 0xa6}, ""}, {"lodsb", {0xac}, ""}, {"lock add", {0xf0, 0x01, 0x00}, ""},
      {"clc", {0xf8}, ""}, {"stc", {0xf9}, ""}, {"cmc", {0xf5}, ""}, {"cld", {0xfc}, ""}, {"std", {0xfd}, ""},
      {"loop", {0xe2, 0}, ""}, {"loopz", {0xe1, 0}, ""}, {"loopnz", {0xe0, 0}, ""}, {"jecxz", {0xe3, 0}, ""},
      {"enter", {0xc8, 8, 0, 0}, ""}, {"leave", {0xc9}, ""}, {"nopw", {0x66, 0x0f, 0x1f, 0x44, 0, 0}, ""},
      {"endbr32", {0xf3, 0x0f, 0x1e, 0xfb}, ""}, {"pause", {0xf3, 0x90}, ""},
      {"cpuid", {0x0f, 0xa2}, ""}, {"rdtsc", {0x0f, 0x31}, ""}, {"imul3", {0x69, 0xc0, 1, 0, 0, 0}, ""},
      {"trap", {0xd6}, ""}, {"in", {0xe4, 0x60}, ""}, {"out dx", {0xef}, ""},
      {"push r/m", {0xff, 0x30}, ""}, {"call r/m", {0xff, 0xd0}, ""}, {"jmp r/m", {0xff, 0xe0}, ""},
      // A repeat prefix before any other instruction changes nothing.
      {"rep ret", {0xf3, 0xc3}, ""},
      {"rep before add", {0xf3, 0x01, 0xc0}, ""}, {"repne before bsf", {0xf2, 0x0f, 0xbc, 0xc1}, ""},
      {"endbr64", {0xf3, 0x0f, 0x1e, 0xfa}, ""}, {"pop r/m /1", {0x8f, 0x08}, ""}, {"mov imm /7", {0xc7, 0x38, 0, 0, 0, 0}, ""},
      // Outside it.
      {"cs override", {0x2e, 0x8b, 0x00}, "prefix 0x2e"}, {"fs override", {0x64, 0xa1, 0, 0, 0, 0}, "prefix 0x64"},
      {"address size", {0x67, 0x8b, 0x00}, "prefix 0x67"},
      {"fld", {0xdd, 0x45, 0x08}, "opcode 0xdd is not implemented"}, {"fwait", {0x9b}, "opcode 0x9b is not implemented"},
      {"movq mmx", {0x0f, 0x6f, 0xc1}, "opcode 0x0f 0x6f is not implemented"},
      {"movaps", {0x0f, 0x28, 0xc1}, "opcode 0x0f 0x28 is not implemented"},
      {"sse prefix 66", {0x66, 0x0f, 0xef, 0xc0}, "opcode 0x0f 0xef is not implemented"},
      {"sse f3", {0xf3, 0x0f, 0x10, 0xc1}, "opcode 0x0f 0x10 is not implemented"},
      {"popcnt", {0xf3, 0x0f, 0xb8, 0xc1}, "opcode 0x0f 0xb8 is not implemented"},
      {"mov to sreg", {0x8e, 0xd8}, "opcode 0x8e is not implemented"},
      {"mov from sreg", {0x8c, 0xd8}, "opcode 0x8c is not implemented"},
      {"push es", {0x06}, "opcode 0x06 is not implemented"}, {"pop ds", {0x1f}, "opcode 0x1f is not implemented"},
      {"pop fs", {0x0f, 0xa1}, "opcode 0x0f 0xa1 is not implemented"}, {"lds", {0xc5, 0x00}, "opcode 0xc5 is not implemented"},
      {"lss", {0x0f, 0xb2, 0x00}, "opcode 0x0f 0xb2 is not implemented"},
      {"far call", {0x9a, 0, 0, 0, 0, 0, 0}, "opcode 0x9a is not implemented"},
      {"far jmp", {0xea, 0, 0, 0, 0, 0, 0}, "opcode 0xea is not implemented"},
      {"far ret", {0xcb}, "opcode 0xcb is not implemented"},
      {"far call r/m", {0xff, 0x18}, "opcode 0xff /3 is not implemented"},
      {"far jmp r/m", {0xff, 0x28}, "opcode 0xff /5 is not implemented"},
      {"int", {0xcd, 0x80}, "opcode 0xcd is not implemented"}, {"int3", {0xcc}, "opcode 0xcc is not implemented"},
      {"into", {0xce}, "opcode 0xce is not implemented"}, {"iret", {0xcf}, "opcode 0xcf is not implemented"},
      {"bound", {0x62, 0x00}, "opcode 0x62 is not implemented"}, {"hlt", {0xf4}, "opcode 0xf4 is not implemented"},
      {"insb", {0x6c}, "opcode 0x6c is not implemented"}, {"rep outsl", {0xf3, 0x6f}, "opcode 0x6f is not implemented"},
      {"outsb", {0x6e}, "opcode 0x6e is not implemented"},
      {"cli", {0xfa}, "opcode 0xfa is not implemented"}, {"sti", {0xfb}, "opcode 0xfb is not implemented"},
      {"lgdt", {0x0f, 0x01, 0x10}, "opcode 0x0f 0x01 is not implemented"},
      {"mov cr0", {0x0f, 0x22, 0xc0}, "opcode 0x0f 0x22 is not implemented"},
      {"sysenter", {0x0f, 0x34}, "opcode 0x0f 0x34 is not implemented"},
      {"ud2", {0x0f, 0x0b}, "opcode 0x0f 0x0b is not implemented"},
      {"hint nop", {0x0f, 0x19, 0xc0}, "opcode 0x0f 0x19 is not implemented"},
      {"ff /7", {0xff, 0x38}, "opcode 0xff /7 is not implemented"},
      {"cmpxchg8b register", {0x0f, 0xc7, 0xc8}, "opcode 0x0f 0xc7 /1 is not implemented"},
      {"bt group /0", {0x0f, 0xba, 0xc0, 1}, "opcode 0x0f 0xba /0 is not implemented"},
      {"16-bit call", {0x66, 0xe8, 0, 0}, "0x66 before 0xe8: no 16-bit immediate or displacement"},
  };
  for (const SubsetCase &c : cases) EXPECT_EQ(opcode_subset_violation(c.bytes, CpuModel::i386), c.reason) << c.name;
  EXPECT_NE(opcode_subset_hint({0xdd, 0x45, 0x08}, CpuModel::i386).find("no FPU"), std::string::npos);
  EXPECT_NE(opcode_subset_hint({0x0f, 0x28, 0xc1}, CpuModel::i386).find("SSE"), std::string::npos);
  EXPECT_NE(opcode_subset_hint({0x2e, 0x8b, 0x00}, CpuModel::i386).find("flat"), std::string::npos);
}

// Debian's 32-bit libgcc, as gcc built it: its integer routines start with
// endbr32, and __ctzdi2 uses tzcnt.
TEST(OpcodeChecker, TheI386ModelRunsLibgccsIntegerRoutines) {
  const char *const library = "/usr/lib32/libgcc_s.so.1";
  if (access(library, R_OK) != 0) GTEST_SKIP() << library << " is not installed";
  // An x86 instruction has at most 15 bytes, so a width of 16 keeps each on one line of the
  // listing; by default objdump breaks long ones.
  RunResult r = run_program({"/usr/bin/objdump", "-d", "--insn-width=16", library});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::set<std::string> routines = {
      "__muldi3", "__negdi2", "__lshrdi3", "__ashldi3", "__ashrdi3", "__cmpdi2", "__ucmpdi2", "__absvsi2",
      "__absvdi2", "__addvsi3", "__addvdi3", "__subvsi3", "__subvdi3", "__mulvsi3", "__mulvdi3", "__negvsi2",
      "__negvdi2", "__ffssi2", "__ffsdi2", "__clzsi2", "__clzdi2", "__ctzsi2", "__ctzdi2", "__popcountsi2",
      "__popcountdi2", "__paritysi2", "__paritydi2", "__bswapsi2", "__bswapdi2", "__clrsbsi2", "__clrsbdi2",
      "__divdi3", "__moddi3", "__divmoddi4", "__udivdi3", "__umoddi3", "__udivmoddi4"};
  // The listing, function by function: "00012340 <__ctzdi2@@GCC_3.4>:".
  std::map<std::string, std::string> functions;
  // Points to the listing being collected, or is null inside a function that is not wanted. Later
  // insertions do not move the elements of a std::map, so the pointer stays valid.
  std::string *current = nullptr;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    size_t open = line.find(" <"), close = line.rfind(">:");
    // A function's label starts in the first column, while an instruction line is indented, also
    // when its jump target stands in angle brackets. The tests on open and close come first, so
    // line[0] is not looked at for an empty line.
    if (open != std::string::npos && close != std::string::npos && line[0] != ' ') {
      std::string name = line.substr(open + 2, close - open - 2);
      // Cuts off the symbol version: __ctzdi2@@GCC_3.4 becomes __ctzdi2. A name without @ stays
      // whole, because find gives npos and substr then takes everything.
      name = name.substr(0, name.find('@'));
      current = routines.count(name) ? &functions[name] : nullptr;
    } else if (current) {
      *current += line + "\n";
    }
  }
  EXPECT_EQ(functions.size(), routines.size());
  size_t endbr = 0, tzcnt = 0;
  for (const auto &[name, listing] : functions) {
    size_t count = 0;
    std::vector<OpcodeFinding> findings = check_listing(listing, &count, CpuModel::i386);
    // Zero would mean that no instruction was recognized in the listing, and then an empty list of
    // findings would prove nothing.
    EXPECT_GT(count, 0u) << name;
    for (const OpcodeFinding &f : findings) ADD_FAILURE() << name << ": " << f.bytes << " " << f.text << " (" << f.reason << ")";
    endbr += listing.find("f3 0f 1e fb") != std::string::npos;
    tzcnt += listing.find("f3 0f bc") != std::string::npos;
  }
  EXPECT_EQ(endbr, functions.size());
  EXPECT_GT(tzcnt, 0u);
}

TEST(OpcodeChecker, ReadsAddressesAndBytesFromAListing) {
  const std::string listing =
      "\nprog.elf:     file format elf32-i386\n\nDisassembly of section .text:\n\n"
      "00100000 <_start>:\n"
      "  100000:\tbc e0 ff ff 07                                  \tmov    $0x7ffffe0,%esp\n"
      "  10000f:\td6                                              \t(bad)\n"
      "main():\n"
      "/home/me/prog.c:12 (discriminator 2)\n"
      "  1000a4:\t86 e0                                           \txchg   %ah,%al\n"
      "001000b0 <helper>:\n"
      "  1000b0:\t0f a5 c2                                        \tshld   %cl,%eax,%edx\n";
  size_t count = 0;
  std::vector<OpcodeFinding> findings = check_listing(listing, &count);
  // Labels, the function line and the source line are not instructions, which leaves mov, (bad),
  // xchg and shld. 0xd6 passes although objdump calls it (bad): the bytes decide, not the text.
  EXPECT_EQ(count, 4u);
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0].address, 0x1000a4u);
  EXPECT_EQ(findings[0].bytes, "86 e0");
  EXPECT_EQ(findings[0].text, "xchg   %ah,%al");
  EXPECT_EQ(findings[0].source, "/home/me/prog.c:12");
  // objdump repeats no line, not even at a function's label.
  EXPECT_EQ(findings[1].source, "/home/me/prog.c:12");
  EXPECT_NE(findings[1].hint.find("quix_shl64"), std::string::npos);
}

TEST(OpcodeChecker, HintsWhatOrdinaryCLeavesTheSubsetFor) {
  // Rows repeat an encoding where two parts of one hint are looked for, as with 0x98 and with 0f
  // a4 c2 02. The latter serves x * 5 computed as x * 4 + x: shifting left by 2 moves the two top
  // bits of the low word into the high word.
  const struct { std::vector<uint8_t> bytes; const char *helper; } cases[] = {
      {{0x0f, 0xa5, 0xc2}, "quix_shl64"}, {{0x0f, 0xad, 0xd0}, "quix_shr64"},
      {{0x0f, 0xac, 0xd0, 5}, "quix_sar64"}, {{0xd3, 0xc8}, "quix_rotr32"},
      // x * 5 on a 64-bit x, at -O2.
      {{0x0f, 0xa4, 0xc2, 2}, "a 64-bit multiply by a constant"}, {{0x0f, 0xa4, 0xc2, 2}, "quix_opaque(c)"},
      {{0x0f, 0xbc, 0xc1}, "quix_ctz32"}, {{0xf3, 0x0f, 0xbc, 0xc1}, "quix_ctz32"}, {{0x0f, 0xbd, 0xc1}, "quix_clz32"},
      {{0x98}, "at every level"}, {{0x0f, 0x9b, 0xc0}, "__builtin_popcount(x) & 1"},
      {{0xd1, 0xc8}, "quix_rotr32"}, {{0x86, 0xe0}, "quix_bswap16"},
      {{0x0f, 0xa3, 0xc1}, "quix_bit"}, {{0x0f, 0xba, 0xe0, 0x0f}, "quix_bit"},
      {{0x98}, "quix_sext16"}, {{0x0f, 0xc8}, "quix_bswap32"},
      {{0xf3, 0xa5}, "memcpy"}, {{0x66, 0xf3, 0xab}, "memset"},
      {{0xdd, 0x45, 0x08}, "no FPU"}, {{0x0f, 0x44, 0xc1}, "-march=i386"},
  };
  for (const auto &c : cases)
    EXPECT_NE(opcode_subset_hint(c.bytes).find(c.helper), std::string::npos) << c.helper;
  // What the i386 model runs, it names; what neither model runs has the
  // i386 model's reason, for either model.
  EXPECT_EQ(opcode_subset_hint({0x93}), I386_MODEL_HINT);
  EXPECT_NE(opcode_subset_hint({0x0f, 0xa5, 0xc2}).find(std::string("; or ") + I386_MODEL_HINT), std::string::npos);
  // The first element spells out its type because the element type of the range cannot be deduced
  // from braces alone.
  for (const std::vector<uint8_t> &neither : {std::vector<uint8_t>{0x0f, 0x05}, {0x66, 0xe8, 0, 0}, {0xdd, 0x45, 0x08},
                                              {0x0f, 0x0b}, {0x8e, 0xd8}, {0xf3, 0x0f, 0x10, 0xc1}}) {
    EXPECT_NE(opcode_subset_hint(neither), "");
    EXPECT_EQ(opcode_subset_hint(neither), opcode_subset_hint(neither, CpuModel::i386));
    // These hints must not send the reader to the i386 model, which refuses the same instructions.
    EXPECT_EQ(opcode_subset_hint(neither).find(I386_MODEL_HINT), std::string::npos);
  }
}

}  // namespace
