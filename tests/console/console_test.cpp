// The console end to end: the headless program under a real pseudo-terminal
// (Readline sees a terminal) and with its input from a pipe.
#include "run_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <regex>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string PROMPT = "(quix) ";

std::string without_cr(std::string text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

// The program on the slave side of a pseudo-terminal.
class PtySession {
public:
  // Arguments after the program name; the working directory, if not empty.
  explicit PtySession(std::vector<std::string> args = {}, const std::string &cwd = "") {
    winsize size{40, 200, 0, 0};
    args.insert(args.begin(), QUIX_HEADLESS_PATH);
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
      setenv("TERM", "dumb", 1);
      if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }

  ~PtySession() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  // Reads until the output since the last call ends with the prompt, and
  // returns that output (carriage returns removed). Empty on a timeout.
  std::string until_prompt(double timeout_seconds = 20) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds((long)(timeout_seconds * 1000));
    while (true) {
      std::string text = without_cr(pending_);
      if (text.size() >= PROMPT.size() &&
          text.compare(text.size() - PROMPT.size(), PROMPT.size(), PROMPT) == 0) {
        pending_.clear();
        return text;
      }
      if (!read_some(deadline)) return "";
    }
  }

  void send(const std::string &text) {
    if (write(master_, text.data(), text.size()) != (ssize_t)text.size())
      throw std::runtime_error("write to the terminal failed");
  }

  // One command line, answered by the output up to the next prompt, without
  // the echoed line and the prompt.
  std::string command(const std::string &line, double timeout_seconds = 20) {
    send(line + "\n");
    std::string text = until_prompt(timeout_seconds);
    std::string echo = line + "\n";
    if (text.compare(0, echo.size(), echo) == 0) text.erase(0, echo.size());
    if (text.size() >= PROMPT.size()) text.erase(text.size() - PROMPT.size());
    return text;
  }

  // The exit status, or -1 when the program did not end in time or was
  // killed by a signal. Output is drained meanwhile.
  int wait_exit(double timeout_seconds = 20) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds((long)(timeout_seconds * 1000));
    while (true) {
      int status;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        reaped_ = true;
        // What it wrote just before it ended may still be unread.
        while (read_some(std::chrono::steady_clock::now() + std::chrono::milliseconds(50))) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() > deadline) return -1;
      read_some(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
    }
  }

  std::string drained() const { return without_cr(pending_); }

  // Reads until `text` has come; drops the output up to it. False on a
  // timeout. It looks only at what is new, so a long output costs its length.
  bool wait_for(const std::string &text, double timeout_seconds = 20) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds((long)(timeout_seconds * 1000));
    size_t from = 0;
    while (true) {
      size_t at = pending_.find(text, from);
      if (at != std::string::npos) {
        pending_.erase(0, at + text.size());
        return true;
      }
      from = pending_.size() > text.size() ? pending_.size() - text.size() : 0;
      if (!read_some(deadline)) return false;
    }
  }

  // The most memory the program has held so far, in KiB (VmHWM).
  long peak_kib() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.compare(0, 6, "VmHWM:") == 0) return std::stol(line.substr(6));
    return -1;
  }

private:
  bool read_some(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return false;
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, (int)left) <= 0) return false;
    char buf[4096];
    ssize_t got = read(master_, buf, sizeof buf);
    if (got <= 0) return false;
    pending_.append(buf, got);
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string pending_;
};

const std::string HELP_LINES =
    "help - Display informations about all supported commands\n"
    "c - Continue the execution of the program\n"
    "n - = GDB `n`\n"
    "info - = GDB `info`, supporting `info r` / `info w`\n"
    "x - x <bytes> <startAddr or expr>, dump memory content.\n"
    "w - w <expr>, add watchpoint for $expr\n"
    "p - p <expr>, show value of $expr\n"
    "d - d <watchpoint id>, delete watchpoint by id\n"
    "q - Exit QUIX\n";

const std::string ENDED =
    "Program execution has ended. To restart the program, exit QUIX and run again.\n";

TEST(ConsoleTerminal, CommandsAtThePrompt) {
  PtySession quix;
  std::string welcome = quix.until_prompt();
  ASSERT_NE(welcome, "") << "no prompt";
  EXPECT_NE(welcome.find("Welcome to QUIX!\n"), std::string::npos);

  EXPECT_EQ(quix.command("help"), HELP_LINES);
  EXPECT_EQ(quix.command("help c"), "c - Continue the execution of the program\n");
  EXPECT_EQ(quix.command("hlep"), "Unknown command 'hlep'\n");

  std::string regs = quix.command("info r");
  EXPECT_EQ(regs.substr(0, 11), "Registers:\n");
  EXPECT_NE(regs.find("\n%eip=[32b=0x00100000, L16b=0x0000], CF/OF/SF/ZF/DF=0/0/0/0/0\n"),
            std::string::npos)
      << regs;

  EXPECT_EQ(quix.command("x 8 0x100000"), "\n0x00100000: 001234b8 0027b900 \n");
  EXPECT_EQ(quix.command("p 10"), "$ = 10 = 0xa\n");
  EXPECT_EQ(quix.command("w 16"), "Add watchpoint: watchpoint 1{expr=16, value=0x00000010}\n");
  EXPECT_EQ(quix.command("w %eip"),
            "Add watchpoint: watchpoint 2{expr=%eip, value=0x00100000}\n");
  EXPECT_EQ(quix.command("info w"), "Watchpoints:\n[watchpoint 2{expr=%eip, value=0x00100000}, "
                                    "watchpoint 1{expr=16, value=0x00000010}]\n");
  EXPECT_EQ(quix.command("d 1"), "");
  EXPECT_EQ(quix.command("info w"), "Watchpoints:\n[watchpoint 2{expr=%eip, value=0x00100000}]\n");
  EXPECT_EQ(quix.command("p 1 + $eax"), "Exception caught: lexer error around token: $\n");

  // Up arrow recalls the previous line, which then runs again.
  EXPECT_EQ(quix.command("p 41+1"), "$ = 42 = 0x2a\n");
  quix.send("\33[A\n");
  std::string recalled = quix.until_prompt();
  EXPECT_NE(recalled.find("p 41+1"), std::string::npos) << recalled;
  EXPECT_NE(recalled.find("$ = 42 = 0x2a\n"), std::string::npos) << recalled;

  std::string run = quix.command("c");
  EXPECT_NE(run.find("\33[1;31mquix: HIT GOOD TRAP\33[0m at eip = 0x00100026\n"),
            std::string::npos)
      << run;
  EXPECT_EQ(quix.command("n"), ENDED);

  quix.send("q\n");
  EXPECT_EQ(quix.wait_exit(), 0);
}

TEST(ConsoleTerminal, EndOfInputExits) {
  PtySession quix;
  ASSERT_NE(quix.until_prompt(), "");
  quix.send("\x04");
  EXPECT_EQ(quix.wait_exit(), 0);
}

RunResult run_piped(const std::string &input) {
  return run_program({QUIX_HEADLESS_PATH},
                     RunOptions{input, 30, {{"TERM", "dumb"}}, ""});
}

TEST(ConsolePipe, EndOfInputAndQuitExitCleanly) {
  for (const std::string input : {"", "p 1\n", "q\np 2\n"}) {
    SCOPED_TRACE(input);
    RunResult r = run_piped(input);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.find("$ = 2 = 0x2"), std::string::npos);
  }
}

// Each case is one run fed with its lines; `expected` must appear, in order,
// in standard output.
struct PipeCase {
  const char *name;
  std::string input;
  std::vector<std::string> expected;
  std::vector<std::string> absent;
};

TEST(ConsolePipe, Commands) {
  const PipeCase cases[] = {
      {"help", "help\n", {HELP_LINES}, {}},
      {"help with a word", "help c\nhelp zz\nhelp\tc\n",
       {"c - Continue the execution of the program\n", "Unknown command 'zz'\n",
        "Unknown command 'help\tc'\n"},
       {"help - "}},
      {"words", "   help n\nHELP\nhe\nc\t\n\n   \n",
       {"n - = GDB `n`\n", "Unknown command 'HELP'\n", "Unknown command 'he'\n",
        "Unknown command 'c\t'\n(quix) \n(quix)    \n(quix) "},
       {"HIT"}},
      {"info", "info\ninfo  \t r  \ninfo r x\ninfo zz\n",
       {"Exception caught: Usage: info <what>\n", "Registers:\n%eax=",
        "%eip=[32b=0x00100000, L16b=0x0000], CF/OF/SF/ZF/DF=0/0/0/0/0\n",
        "(quix) info r x\n(quix) info zz\n(quix) "},
       {}},
      {"x",
       "x 8 0x100000\nx 36 0x100000\nx 0 0\nx 5 %eip\nx\nx \nx 8\nx 8  0x100000\n"
       "x 4 %esp + 4\nx zz 0\nx 99999999999999999999 0\nx 4 $\nx zz $\n",
       {"\n0x00100000: 001234b8 0027b900 \n",
        "\n0x00100000: 001234b8 0027b900 01890010 0441c766 02bb0001 66000000 009984c7 "
        "01ffffe0 \n0x00100020: 0000b800 \n",
        "(quix) x 0 0\n\n(quix) x 5 %eip\n\n0x00100000: 001234b8 0027b900 \n",
        "Exception caught: Usage: x <size> <startAddr/expr>\n",
        "Exception caught: Usage: x <size> <startAddr/expr>\n",
        "Exception caught: Usage: x <size> <startAddr/expr>\n",
        "Exception caught: Usage: x <size> <startAddr/expr>\n",
        "Exception caught: Usage: x <size> <startAddr/expr>\n", "Exception caught: stoul\n",
        "Exception caught: stoul\n", "Exception caught: lexer error around token: $\n",
        "Exception caught: lexer error around token: $\n"},
       {}},
      {"x size bound", "x -1 0\nx 134217729 0\nx 4 0x7fffffc\n",
       {"Exception caught: x: size 18446744073709551615 is too large; the limit is 134217728 "
        "bytes\n",
        "Exception caught: x: size 134217729 is too large; the limit is 134217728 bytes\n",
        "\n0x07fffffc: 00000000 \n"},
       {}},
      {"p", "p 10\np 0\np\np \np -1\np  2 * (3 + 4)\np %eax/0\n",
       {"$ = 10 = 0xa\n", "$ = 0 = 0x0\n", "Exception caught: p <expr>\n",
        "(quix) p \nException caught: p <expr>\n",
        "$ = 4294967295 = 0xffffffff\n", "$ = 14 = 0xe\n", "Exception caught: Division by zero\n"},
       {}},
      {"watchpoints",
       "info w\nw\nw 16\nw 1 +\nw   %eip\ninfo w\nd 1\nd 1\ninfo w\nd 3zz\ninfo w\nd zz\n"
       "d 99999999999\nd\n",
       {"Watchpoints:\n[]\n", "Exception caught: w <expr>\n",
        "Add watchpoint: watchpoint 1{expr=16, value=0x00000010}\n",
        "Exception caught: Parse error:syntax error\n",
        "Add watchpoint: watchpoint 3{expr=  %eip, value=0x00100000}\n",
        "Watchpoints:\n[watchpoint 3{expr=  %eip, value=0x00100000}, watchpoint 1{expr=16, "
        "value=0x00000010}]\n",
        "Watchpoints:\n[watchpoint 3{expr=  %eip, value=0x00100000}]\n", "Watchpoints:\n[]\n",
        "Exception caught: stoi\n", "Exception caught: stoi\n", "Exception caught: d <wp id>\n"},
       {}},
      // A watchpoint neither stops the run nor follows the register.
      {"run", "n\nw %eax\nc\ninfo w\nn\nc\np %eax\n",
       {"Add watchpoint: watchpoint 1{expr=%eax, value=0x00001234}\n",
        "\33[1;31mquix: HIT GOOD TRAP\33[0m at eip = 0x00100026\n",
        "total guest instructions = 8",
        "Watchpoints:\n[watchpoint 1{expr=%eax, value=0x00001234}]\n", ENDED, ENDED,
        "$ = 0 = 0x0\n"},
       {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = run_piped(c.input);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    size_t pos = 0;
    for (const auto &e : c.expected) {
      size_t found = r.out.find(e, pos);
      EXPECT_NE(found, std::string::npos) << "missing, in order: " << testing::PrintToString(e)
                                          << "\noutput:\n"
                                          << r.out;
      if (found != std::string::npos) pos = found + e.size();
    }
    for (const auto &a : c.absent) EXPECT_EQ(r.out.find(a), std::string::npos) << a;
  }
}

// A tab is part of the word, never file-name completion: the folder holds
// files that completion would turn "c<TAB>" and "info<TAB>" into.
TEST(ConsoleTab, InsertsItselfWhateverTheFolderHolds) {
  char tmpl[] = "/tmp/quix-tab-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  std::ofstream(dir + "/cfoo.txt").close();
  std::ofstream(dir + "/information").close();

  RunResult r = run_program({QUIX_HEADLESS_PATH},
                            RunOptions{"c\t\ninfo\tr\np 1\n", 30, {{"TERM", "dumb"}}, dir});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Unknown command 'c\t'\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Unknown command 'info\tr'\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("$ = 1 = 0x1\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("cfoo"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("HIT"), std::string::npos) << r.out;

  {
    PtySession quix({}, dir);
    ASSERT_NE(quix.until_prompt(), "") << "no prompt";
    quix.send("c\t\n");
    std::string text = quix.until_prompt();
    EXPECT_NE(text.find("Unknown command 'c\t'\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("cfoo"), std::string::npos) << text;
    quix.send("info\tr\n");
    text = quix.until_prompt();
    EXPECT_NE(text.find("Unknown command 'info\tr'\n"), std::string::npos) << text;
    quix.send("q\n");
    EXPECT_EQ(quix.wait_exit(), 0);
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(ConsolePipe, BatchModeRunsWithoutConsole) {
  RunResult r = run_program({QUIX_HEADLESS_PATH, "-b"}, RunOptions{"help\n", 30, {}, ""});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("HIT GOOD TRAP"), std::string::npos);
  EXPECT_EQ(r.out.find(PROMPT), std::string::npos);
  EXPECT_EQ(r.out.find("help - "), std::string::npos);
}

// The most memory a run of the console on `input` held, in KiB; its
// standard output goes to /dev/null.
long peak_kib_of_run(const std::string &input) {
  int in[2];
  if (pipe(in) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(in[0], 0);
    dup2(null, 1);
    close(in[1]);
    execl(QUIX_HEADLESS_PATH, QUIX_HEADLESS_PATH, (char *)nullptr);
    _exit(127);
  }
  close(in[0]);
  if (write(in[1], input.data(), input.size()) != (ssize_t)input.size()) return -1;
  close(in[1]);
  int status;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return usage.ru_maxrss;
}

TEST(ConsolePipe, AWholeMemoryDumpHoldsNoMoreMemory) {
  long idle = peak_kib_of_run("q\n");
  long dump = peak_kib_of_run("x 134217728 0\nq\n");
  ASSERT_GT(idle, 0);
  ASSERT_GT(dump, 0);
  EXPECT_LT(dump - idle, 16 * 1024) << "KiB beyond an idle run's " << idle;
}

// A read outside guest memory is the command's error: one line, after what
// of a dump lies inside, and nothing else changes.
struct BadAddress {
  const char *command;
  std::string output;
};

std::string outside(const char *addr) {
  return std::string("Exception caught: address ") + addr + " is outside guest memory\n";
}

const BadAddress BAD_ADDRESSES[] = {
    {"p *0x8000000", outside("0x08000000")},
    {"p *0xffffffff", outside("0xffffffff")},
    {"p *-4", outside("0xfffffffc")},
    // The word's last two bytes lie past the end.
    {"p *0x7fffffe", outside("0x08000000")},
    // Both operands of && are evaluated.
    {"p 0 && *0x9000000", outside("0x09000000")},
    {"p 1 + *(%eip - 0x200000)", outside("0xfff00005")},
    {"x 4 0x8000000", outside("0x08000000")},
    {"x 4 *0x9000000", outside("0x09000000")},
    {"x 4 0x7fffffe", outside("0x08000000")},
    {"x 8 0x7fffffc", "\n0x07fffffc: 00000000 \n" + outside("0x08000000")},
    {"x 40 0x7ffffe0",
     "\n0x07ffffe0: 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 \n" +
         outside("0x08000000")},
    // The addresses wrap past 0xffffffff; the first word is already outside.
    {"x 16 0xfffffff8", outside("0xfffffff8")},
    {"w *0x9000000", outside("0x09000000")},
    {"w *%eax + *-1", outside("0xffffffff")},
};

// What the session shows before and after each bad command.
const char *const STATE_COMMANDS[] = {"info w", "info r"};

TEST(ConsoleTerminal, BadAddressKeepsTheSession) {
  PtySession quix;
  ASSERT_NE(quix.until_prompt(), "");
  EXPECT_EQ(quix.command("n"), "");
  EXPECT_EQ(quix.command("w %eax"), "Add watchpoint: watchpoint 1{expr=%eax, value=0x00001234}\n");
  std::vector<std::string> state;
  for (const char *c : STATE_COMMANDS) state.push_back(quix.command(c));
  ASSERT_NE(state[1].find("%eax=[32b=0x00001234,"), std::string::npos) << state[1];

  for (const auto &bad : BAD_ADDRESSES) {
    SCOPED_TRACE(bad.command);
    EXPECT_EQ(quix.command(bad.command), bad.output);
    for (size_t i = 0; i < state.size(); i++) EXPECT_EQ(quix.command(STATE_COMMANDS[i]), state[i]);
  }

  // The history holds the failed line: three lines up, it runs again.
  quix.send("\33[A\33[A\33[A\n");
  std::string recalled = quix.until_prompt();
  const BadAddress &last = BAD_ADDRESSES[std::size(BAD_ADDRESSES) - 1];
  EXPECT_NE(recalled.find(last.command), std::string::npos) << recalled;
  EXPECT_NE(recalled.find(last.output), std::string::npos) << recalled;

  // Each failed w used up its number; the guest goes on from its second
  // instruction to the good trap.
  EXPECT_EQ(quix.command("w 16"), "Add watchpoint: watchpoint 5{expr=16, value=0x00000010}\n");
  std::string run = quix.command("c");
  EXPECT_NE(run.find("quix: HIT GOOD TRAP\33[0m at eip = 0x00100026\n"), std::string::npos) << run;
  EXPECT_NE(run.find("total guest instructions = 8"), std::string::npos) << run;
  quix.send("q\n");
  EXPECT_EQ(quix.wait_exit(), 0);
}

TEST(ConsolePipe, BadAddressKeepsTheSession) {
  std::string input = "n\nw %eax\n";
  std::string state;
  for (const char *c : STATE_COMMANDS) state += c + std::string("\n");
  input += state;
  for (const auto &bad : BAD_ADDRESSES) input += bad.command + std::string("\n") + state;
  input += "c\n";
  RunResult r = run_piped(input);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("out of bound"), std::string::npos) << r.err;

  // The output of each line, in order: the text between two prompts after
  // the echoed line.
  std::vector<std::string> answers;
  for (size_t at = r.out.find(PROMPT); at != std::string::npos;) {
    size_t next = r.out.find(PROMPT, at + PROMPT.size());
    std::string chunk = r.out.substr(at + PROMPT.size(), next == std::string::npos
                                                             ? std::string::npos
                                                             : next - at - PROMPT.size());
    answers.push_back(chunk.substr(chunk.find('\n') + 1));
    at = next;
  }
  const size_t nstate = std::size(STATE_COMMANDS);
  // The last prompt is the one that met the end of input.
  ASSERT_EQ(answers.size(), 2 + nstate + std::size(BAD_ADDRESSES) * (1 + nstate) + 2) << r.out;
  size_t i = 2 + nstate;
  for (const auto &bad : BAD_ADDRESSES) {
    SCOPED_TRACE(bad.command);
    EXPECT_EQ(answers[i++], bad.output);
    for (size_t k = 0; k < nstate; k++) EXPECT_EQ(answers[i++], answers[2 + k]);
  }
  EXPECT_NE(answers[i].find("quix: HIT GOOD TRAP"), std::string::npos) << answers[i];
}

} // namespace

// Ctrl-C is the terminal's interrupt character: the terminal sends SIGINT.
TEST(ConsoleTerminal, CtrlCStopsARunAndItResumes) {
  PtySession quix({guest_image("gdb_spin")});
  ASSERT_NE(quix.until_prompt(), "");
  std::regex interrupted("quix: interrupted at eip = 0x([0-9a-f]{8})\n\\(quix\\) $");
  std::smatch first, second;
  quix.send("c\n");
  EXPECT_EQ(quix.until_prompt(0.5), "") << "the endless guest ended";
  quix.send("\x03");
  std::string stopped = quix.until_prompt();
  ASSERT_TRUE(std::regex_search(stopped, first, interrupted)) << stopped;
  // The registers are where the run stopped; n and c go on from there.
  EXPECT_NE(quix.command("info r").find("%eip=[32b=0x" + first[1].str()), std::string::npos);
  std::string step = quix.command("n");
  EXPECT_EQ(step, "");
  EXPECT_EQ(quix.command("info r").find("%eip=[32b=0x" + first[1].str()), std::string::npos);
  quix.send("c\n");
  EXPECT_EQ(quix.until_prompt(0.3), "");
  quix.send("\x03");
  stopped = quix.until_prompt();
  EXPECT_TRUE(std::regex_search(stopped, second, interrupted)) << stopped;
  quix.send("q\n");
  EXPECT_EQ(quix.wait_exit(), 0);
}

// A repeated string instruction runs an element per step: Ctrl-C stops it
// between two elements, on the instruction itself (f3 aa: rep stosb), and c
// finishes it, every byte written once (the guest checks them).
TEST(ConsoleTerminal, CtrlCStopsARepeatedStringInstructionAndItResumes) {
  PtySession quix({"-m", "i386", guest_image("gdb_rep")});
  ASSERT_NE(quix.until_prompt(), "");
  quix.send("c\n");
  EXPECT_EQ(quix.until_prompt(0.3), "") << "the fill ended before the interrupt";
  quix.send("\x03");
  std::string stopped = quix.until_prompt();
  EXPECT_NE(stopped.find("quix: interrupted at eip = 0x"), std::string::npos) << stopped;
  std::string bytes = quix.command("p *%eip");
  EXPECT_NE(bytes.find("= 0xc35faaf3\n"), std::string::npos) << bytes;
  // The rest of the 200 million elements: seconds, longer in a sanitizer build.
  std::string done = quix.command("c", 180);
  EXPECT_NE(done.find("filled\n"), std::string::npos) << done;
  EXPECT_NE(done.find("quix: HIT GOOD TRAP"), std::string::npos) << done;
  quix.send("q\n");
  EXPECT_EQ(quix.wait_exit(), 0);
}

TEST(ConsoleTerminal, CtrlCAtThePromptDropsTheLine) {
  PtySession quix;
  ASSERT_NE(quix.until_prompt(), "");
  quix.send("help");
  quix.send("\x03");
  std::string fresh = quix.until_prompt();
  EXPECT_NE(fresh, "") << "no fresh prompt";
  EXPECT_EQ(fresh.find("Display informations"), std::string::npos) << fresh;
  EXPECT_EQ(quix.command("p 1"), "$ = 1 = 0x1\n");
  quix.send("q\n");
  EXPECT_EQ(quix.wait_exit(), 0);
}

// Ctrl-C while the typed line has been read (echoed), so that the terminal's
// own flush of unread input cannot be what drops it.
void type_then_interrupt(PtySession &quix, const std::string &typed) {
  quix.send(typed);
  ASSERT_TRUE(quix.wait_for(typed)) << "no echo of " << typed;
  quix.send("\x03");
  EXPECT_NE(quix.until_prompt(5), "") << "no fresh prompt";
}

// An instruction that throws leaves cpu_exec with the run still marked as
// running: Ctrl-C at the prompt is the prompt's all the same.
TEST(ConsoleTerminal, CtrlCAfterAnExceptionDropsTheLine) {
  const std::string image = std::string(QUIX_BINARY_DIR) + "/tests/console/ret16-" +
                            std::to_string(getpid()) + ".bin";
  std::ofstream(image, std::ios::binary) << "\x66\xc3"; // ret under the operand-size prefix
  {
    PtySession quix({image});
    ASSERT_NE(quix.until_prompt(), "");
    EXPECT_EQ(quix.command("c"), "Exception caught: call operand size 16 not implemented.\n");
    type_then_interrupt(quix, "info r");
    EXPECT_EQ(quix.command("p 1"), "$ = 1 = 0x1\n");
    EXPECT_NE(quix.command("info r").find("%eip=[32b=0x00100000,"), std::string::npos);
    quix.send("q\n");
    EXPECT_EQ(quix.wait_exit(), 0);
  }
  std::remove(image.c_str());
}

// The dump is written as it is read: Ctrl-C stops it part-way with what it
// has shown, and its memory stays what it was.
TEST(ConsoleTerminal, CtrlCStopsADump) {
  PtySession quix;
  ASSERT_NE(quix.until_prompt(), "");
  long before = quix.peak_kib();
  ASSERT_GT(before, 0);
  quix.send("x 134217728 0\n");
  ASSERT_TRUE(quix.wait_for("\n0x00100000: ")) << "no dump under way";
  quix.send("\x03");
  std::string rest = quix.until_prompt();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(rest, m,
                                std::regex("\nquix: dump interrupted at 0x([0-9a-f]{8})\n\\(quix\\) $")))
      << rest.substr(rest.size() > 2000 ? rest.size() - 2000 : 0);
  EXPECT_LT(std::stoul(m[1], nullptr, 16), 0x8000000ul);
  EXPECT_EQ(rest.find("0x07ffffe0: "), std::string::npos);
  EXPECT_LT(quix.peak_kib() - before, 16 * 1024) << "KiB held beyond the start-up's";
  EXPECT_EQ(quix.command("p 1"), "$ = 1 = 0x1\n");
  quix.send("q\n");
  EXPECT_EQ(quix.wait_exit(), 0);
}

TEST(ConsoleTerminal, CtrlCInBatchModeExitsWith130) {
  PtySession quix({"-b", guest_image("gdb_spin")});
  EXPECT_EQ(quix.wait_exit(0.5), -1) << "the endless guest ended";
  quix.send("\x03");
  EXPECT_EQ(quix.wait_exit(), 130);
  EXPECT_NE(quix.drained().find("spinning"), std::string::npos) << quix.drained();
}
