// quix-opcheck: disassembles guest programs and lists every instruction that
// the emulated processor does not run to completion, with its address.
// Exit status: 0 all instructions run, 1 some do not, 2 a file could not be read.
#include "opcode_subset.h"
#include "run_program.h"

#include <cstdio>

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s program.elf ...\n", argv[0]);
    return 2;
  }
  int status = 0;
  for (int i = 1; i < argc; i++) {
    RunResult r = run_program({QUIX_OBJDUMP, "-d", "-M", "i386", "--insn-width=16", argv[i]});
    size_t count = 0;
    std::vector<OpcodeFinding> findings = check_listing(r.out, &count);
    if (r.exit_code != 0 || count == 0) {
      std::fprintf(stderr, "%s: cannot disassemble: %s", argv[i], r.err.c_str());
      status = 2;
      continue;
    }
    for (const OpcodeFinding &f : findings)
      std::printf("%s: 0x%08x: %s\t%s\t(%s)\n", argv[i], f.address, f.bytes.c_str(), f.text.c_str(),
                  f.reason.c_str());
    if (!findings.empty() && status == 0) status = 1;
  }
  return status;
}
