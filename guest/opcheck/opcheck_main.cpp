// quix-opcheck: disassembles guest programs and lists every instruction that
// the emulated processor does not run to completion, with its address, the
// source line it came from (when the program has debug information) and how
// to get around it. The guest kit runs it on every image it links.
// ud2 is noted as a deliberate stop, not counted. Exit status: 0 all
// instructions run (but for deliberate stops), 1 some do not, 2 a file could
// not be read or is not an ELF32 i386 executable.
#include "elf_file.h"
#include "opcode_subset.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// objdump's listing of the file, or "" when objdump failed (its messages
// then go to standard error as they are). objdump takes a name that starts
// with @ for a file of arguments, even after --, and one that starts with -
// for an option: a relative name goes as ./name.
std::string disassemble(const char *name) {
  std::string file = name[0] == '/' ? name : std::string("./") + name;
  int out[2];
  if (pipe(out) != 0) return "";
  pid_t pid = fork();
  if (pid < 0) return "";
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execl(QUIX_OBJDUMP, QUIX_OBJDUMP, "-d", "-l", "-M", "i386", "--insn-width=16", file.c_str(), (char *)nullptr);
    std::perror(QUIX_OBJDUMP);
    _exit(127);
  }
  close(out[1]);
  std::string listing;
  char buf[65536];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;) {
    if (n > 0) listing.append(buf, (size_t)n);
    else if (errno != EINTR) break;
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? listing : "";
}

int usage(const char *self) {
  std::fprintf(stderr, "usage: %s [--model q86|i386] [--subset-only] program.elf ...\n", self);
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  // Without --model, each file is checked for the model its note names
  // (quix_guest writes one), else for q86, as quix runs it.
  bool model_given = false, subset_only = false;
  CpuModel model = CpuModel::q86;
  std::vector<const char *> files;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "--") {
      files.insert(files.end(), argv + i + 1, argv + argc);
      break;
    }
    if (arg == "--model" || arg.rfind("--model=", 0) == 0) {
      std::string name;
      if (arg == "--model") {
        if (++i == argc) return usage(argv[0]);
        name = argv[i];
      } else {
        name = arg.substr(8);
      }
      if (!parse_cpu_model(name, &model)) {
        std::fprintf(stderr, "%s: unknown model '%s' (the models are q86 and i386)\n", argv[0], name.c_str());
        return 2;
      }
      model_given = true;
      continue;
    }
    if (arg == "--subset-only") {
      subset_only = true;
      continue;
    }
    files.push_back(argv[i]);
  }
  if (files.empty()) return usage(argv[0]);
  int status = 0;
  for (const char *file : files) {
    ElfFacts facts = read_elf_facts(file);
    if (!facts.problem.empty()) {
      std::fprintf(stderr, "%s: %s\n", file, facts.problem.c_str());
      status = 2;
      continue;
    }
    CpuModel checked = model;
    if (!model_given) {
      if (!facts.note_problem.empty() || (!facts.model.empty() && !parse_cpu_model(facts.model, &checked))) {
        std::fprintf(stderr, "%s: %s\n", file,
                     facts.note_problem.empty() ? ("its .note.quix names no known model: '" + facts.model + "'").c_str()
                                                : facts.note_problem.c_str());
        status = 2;
        continue;
      }
    }
    size_t count = 0;
    std::vector<OpcodeFinding> findings = check_listing(disassemble(file), &count, checked, !subset_only);
    if (count == 0) {
      std::fprintf(stderr, "%s: cannot disassemble\n", file);
      status = 2;
      continue;
    }
    size_t missing = 0, flags = 0;
    for (const OpcodeFinding &f : findings) {
      std::printf("%s: 0x%08x: %s\t%s\t(%s)\n", file, f.address, f.bytes.c_str(), f.text.c_str(), f.reason.c_str());
      if (!f.source.empty()) std::printf("    at %s\n", f.source.c_str());
      if (!f.hint.empty()) std::printf("    %s: %s\n", f.note ? "note" : "hint", f.hint.c_str());
      if (!f.note) (f.flags ? flags : missing)++;
    }
    std::fflush(stdout);
    if (missing)
      std::fprintf(stderr, "%s: %zu instruction%s the machine does not run\n", file, missing, missing == 1 ? "" : "s");
    if (flags)
      std::fprintf(stderr, "%s: %zu instruction%s whose flags differ from the i386's where they are read\n", file,
                   flags, flags == 1 ? "" : "s");
    if (missing + flags && status == 0) status = 1;
  }
  return status;
}
