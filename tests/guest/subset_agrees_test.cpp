// The checker's subset against the core itself: every opcode, 0x0f page and
// group entry, with and without 0x66, runs one instruction in a child
// process, and the checker must pass exactly those that run to completion.
// An instruction added to the tables but not to the checker (or the other
// way round) fails here.
#include "machine.h"
#include "opcode_subset.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uint32_t DATA = 0x2000;

enum Outcome { RAN = 0, FATAL_STOP = 1, INVALID = 2, EXCEPTION = 3, SIGNAL = 4 };

// Every register points at guest memory, so that whatever the instruction
// addresses (its ModR/M operand is [eax], the stack, leave's ebp) is inside
// it; the word at [eax] divides without overflow at every width.
Outcome run_one(const std::vector<uint8_t> &bytes) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    reset_machine(bytes);
    const uint32_t regs[8] = {DATA, 1, 0, 0x3000, STACK_TOP, 0x80000, 0x4000, 0x5000};
    for (int i = 0; i < 8; i++) cpu.gpr[i]._32 = regs[i];
    vaddr_write(DATA, 4, 0x41);
    try {
      cpu_exec(1);
    } catch (const std::exception &) {
      _exit(EXCEPTION);
    }
    _exit(quix_state.load() == ABORT ? INVALID : RAN);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? (Outcome)WEXITSTATUS(status) : SIGNAL;
}

std::string hex_bytes(const std::vector<uint8_t> &bytes, size_t n) {
  std::string text;
  char b[4];
  for (size_t i = 0; i < n; i++) {
    std::snprintf(b, sizeof b, "%02x ", bytes[i]);
    text += b;
  }
  return text;
}

bool is_port_io(uint8_t op) { return (op >= 0xe4 && op <= 0xe7) || (op >= 0xec && op <= 0xef); }

bool is_prefix(uint8_t op) {
  switch (op) {
  case 0x66: case 0xf0: case 0xf2: case 0xf3: case 0x26: case 0x2e: case 0x36:
  case 0x3e: case 0x64: case 0x65: case 0x67:
    return true;
  default:
    return false;
  }
}

TEST(OpcodeChecker, PassesExactlyWhatTheCoreRuns) {
  int checked = 0;
  for (bool prefix : {false, true}) {
    for (int page = 0; page < 2; page++) {
      for (int op = 0; op < 256; op++) {
        // In and out depend on the device behind the port, not on the tables.
        if (page == 0 && (is_prefix(op) || op == 0x0f || is_port_io(op))) continue;
        for (int reg = 0; reg < 8; reg++) {
          std::vector<uint8_t> bytes;
          if (prefix) bytes.push_back(0x66);
          if (page == 1) bytes.push_back(0x0f);
          bytes.push_back((uint8_t)op);
          bytes.push_back((uint8_t)(reg << 3)); // ModR/M: reg, [eax]
          bytes.resize(bytes.size() + 8, 0);
          std::string verdict = opcode_subset_violation(bytes);
          Outcome outcome = run_one(bytes);
          ASSERT_NE(outcome, SIGNAL) << hex_bytes(bytes, bytes.size() - 8);
          EXPECT_EQ(verdict.empty(), outcome == RAN)
              << hex_bytes(bytes, bytes.size() - 8)
              << ": the checker says \"" << verdict << "\", the core "
              << (outcome == RAN ? "runs it" : outcome == INVALID ? "reports an invalid opcode"
                  : outcome == EXCEPTION ? "throws" : "stops");
          checked++;
        }
      }
    }
  }
  EXPECT_GT(checked, 7000);
}

} // namespace
