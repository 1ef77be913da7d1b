// The checker's subset against the core itself, for each model: every
// opcode, 0x0f page and group entry, behind the prefixes the model takes,
// runs one instruction in a child process, and the checker (with that
// model) must pass exactly those that run to completion. An instruction
// added to a model's tables but not to the checker (or the other way round)
// fails here, named with its model.
#include "machine.h"
#include "opcode_subset.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uint32_t DATA = 0x2000;

enum Outcome { RAN = 0, FATAL_STOP = 1, INVALID = 2, EXCEPTION = 3, SIGNAL = 4 };

const char *outcome_text(Outcome o) {
  switch (o) {
  case RAN: return "runs it";
  case INVALID: return "reports an invalid opcode";
  case EXCEPTION: return "throws";
  case FATAL_STOP: return "stops";
  case SIGNAL: return "dies of a signal";
  }
  return "";
}

// Every register points at guest memory, so that whatever the instruction
// addresses (its ModR/M operand is [eax], the stack, leave's ebp, the string
// instructions' esi and edi) is inside it; the word at [eax] divides without
// overflow at every width, and ecx = 1 ends a repeated string instruction
// after one round. The machine is set up before the fork: the child runs
// the one instruction and reports how it ended.
pid_t start_one(const std::vector<uint8_t> &bytes, Model model) {
  reset_machine(bytes);
  const uint32_t regs[8] = {DATA, 1, 0, 0x3000, STACK_TOP, 0x80000, 0x4000, 0x5000};
  for (int i = 0; i < 8; i++) cpu.gpr[i]._32 = regs[i];
  vaddr_write(DATA, 0x41, 4);
  cpu_model = model;
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    try {
      cpu_exec(1);
    } catch (const std::exception &) {
      _exit(EXCEPTION);
    }
    _exit(quix_state.load() == ABORT ? INVALID : RAN);
  }
  return pid;
}

Outcome outcome_of(int status) { return WIFEXITED(status) ? (Outcome)WEXITSTATUS(status) : SIGNAL; }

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

struct Encoding {
  std::vector<uint8_t> bytes;
  Model model;
  CpuModel checked;
  std::string verdict;
};

// Every opcode, 0x0f page entry and group entry, alone and behind 0x66, for
// each model; for the i386 model also behind the prefixes it takes (lock,
// both repeat prefixes). In and out depend on the device behind the port,
// not on the tables.
std::vector<Encoding> encodings() {
  std::vector<Encoding> all;
  const struct { Model model; CpuModel checked; std::vector<std::vector<uint8_t>> prefixes; } models[] = {
      {Model::q86, CpuModel::q86, {{}, {0x66}}},
      {Model::i386, CpuModel::i386, {{}, {0x66}, {0xf0}, {0xf3}, {0xf2}, {0x66, 0xf3}}},
  };
  for (const auto &m : models)
    for (const std::vector<uint8_t> &prefix : m.prefixes)
      for (int page = 0; page < 2; page++)
        for (int op = 0; op < 256; op++) {
          if (page == 0 && (is_prefix((uint8_t)op) || op == 0x0f || is_port_io((uint8_t)op))) continue;
          for (int reg = 0; reg < 8; reg++) {
            std::vector<uint8_t> bytes = prefix;
            if (page == 1) bytes.push_back(0x0f);
            bytes.push_back((uint8_t)op);
            // ModR/M: reg, [eax]; aam's immediate (0: a divide error) is 1.
            bytes.push_back((uint8_t)(reg << 3 | (page == 0 && op == 0xd4)));
            bytes.resize(bytes.size() + 8, 0);
            all.push_back({bytes, m.model, m.checked, opcode_subset_violation(bytes, m.checked)});
          }
        }
  return all;
}

TEST(OpcodeChecker, PassesExactlyWhatTheCoreRuns) {
  const std::vector<Encoding> all = encodings();
  // A few children at a time; each has its own copy of the machine.
  constexpr size_t PARALLEL = 4;
  std::map<pid_t, size_t> running;
  std::vector<Outcome> outcomes(all.size());
  auto reap = [&] {
    int status = 0;
    pid_t pid = waitpid(-1, &status, 0);
    if (pid <= 0 || !running.count(pid)) {
      ADD_FAILURE() << "waitpid: " << pid;
      running.clear();
      return;
    }
    outcomes[running.at(pid)] = outcome_of(status);
    running.erase(pid);
  };
  for (size_t i = 0; i < all.size(); i++) {
    while (running.size() >= PARALLEL) reap();
    pid_t pid = start_one(all[i].bytes, all[i].model);
    ASSERT_GT(pid, 0);
    running[pid] = i;
  }
  while (!running.empty()) reap();
  cpu_model = Model::q86;

  size_t checked[2] = {};
  for (size_t i = 0; i < all.size(); i++) {
    const Encoding &e = all[i];
    const std::string bytes = hex_bytes(e.bytes, e.bytes.size() - 8);
    const char *model = cpu_model_name(e.checked);
    EXPECT_NE(outcomes[i], SIGNAL) << model << ": " << bytes;
    EXPECT_EQ(e.verdict.empty(), outcomes[i] == RAN)
        << model << ": " << bytes << ": the checker says \"" << e.verdict << "\", the core " << outcome_text(outcomes[i]);
    checked[e.checked == CpuModel::i386]++;
  }
  EXPECT_GT(checked[0], 7000u);
  EXPECT_GT(checked[1], 7000u * 3);  // six prefix sets against q86's two
}

} // namespace
