// quix-opcheck: disassembles guest programs and lists every instruction that
// the emulated processor does not run to completion, with its address, the
// source line it came from (when the program has debug information) and how
// to get around it. The guest kit runs it on every image it links.
// Exit status: 0 all instructions run, 1 some do not, 2 a file could not be
// read or is not an ELF32 i386 executable.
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

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s program.elf ...\n", argv[0]);
    return 2;
  }
  int status = 0;
  for (int i = 1; i < argc; i++) {
    std::string problem = elf_executable_problem(argv[i]);
    if (!problem.empty()) {
      std::fprintf(stderr, "%s: %s\n", argv[i], problem.c_str());
      status = 2;
      continue;
    }
    size_t count = 0;
    std::vector<OpcodeFinding> findings = check_listing(disassemble(argv[i]), &count);
    if (count == 0) {
      std::fprintf(stderr, "%s: cannot disassemble\n", argv[i]);
      status = 2;
      continue;
    }
    for (const OpcodeFinding &f : findings) {
      std::printf("%s: 0x%08x: %s\t%s\t(%s)\n", argv[i], f.address, f.bytes.c_str(), f.text.c_str(),
                  f.reason.c_str());
      if (!f.source.empty()) std::printf("    at %s\n", f.source.c_str());
      if (!f.hint.empty()) std::printf("    hint: %s\n", f.hint.c_str());
    }
    if (!findings.empty()) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s: %zu instruction%s the machine does not run\n", argv[i], findings.size(),
                   findings.size() == 1 ? "" : "s");
      if (status == 0) status = 1;
    }
  }
  return status;
}
