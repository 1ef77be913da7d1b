// Every way a run of quix ends, at random moments around the opening of the
// window (the first refresh, 20 ms of CPU time after start-up, then SDL and
// the GL driver take a few hundred milliseconds): each run must end with its
// own status and nothing else on standard error.
#include "gdb_wire.h"
#include "run_program.h"
#include "x11_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs of each way; `--gtest_repeat` makes more (a development run).
constexpr int RUNS = 30;
// The moment of the end is drawn from [0, MAX_DELAY_MS] after start-up.
constexpr int MAX_DELAY_MS = 400;

using Bytes = std::vector<uint8_t>;

// Spins until the RTC (port 0x48) reads `ms`, then runs `tail`.
Bytes after_ms(uint32_t ms, const Bytes &tail) {
  Bytes code = {0xbb, (uint8_t)ms, (uint8_t)(ms >> 8), (uint8_t)(ms >> 16), (uint8_t)(ms >> 24),
                0xe5, 0x48,  // in eax, 0x48
                0x39, 0xd8,  // cmp eax, ebx
                0x72, 0xfa}; // jb to the in
  code.insert(code.end(), tail.begin(), tail.end());
  return code;
}

const Bytes GOOD_TRAP = {0x31, 0xc0, 0xd6};         // xor eax, eax; trap
const Bytes INVALID = {0x06};                        // push es: not in the tables
const Bytes OUT_OF_BOUND = {0xa1, 0, 0, 0, 0x08};    // mov eax, [0x8000000]
const Bytes FOREVER = {0xeb, 0xfe};                  // jmp to itself

enum class Act { NONE, INTERRUPT, GDB_GONE, GDB_KILL, CLOSE_WINDOW };

struct Way {
  const char *name;
  Bytes tail;       // after the wait, in guest milliseconds; FOREVER: no wait
  Act act;          // what the test does, after a random wait of its own
  bool gdb;
  int status;
  const char *out;  // in standard output
  const char *err;  // in standard error, or nullptr: nothing there
};

const Way WAYS[] = {
    {"Trap", GOOD_TRAP, Act::NONE, false, 0, "quix: HIT GOOD TRAP", nullptr},
    {"Abort", INVALID, Act::NONE, false, 0, "quix: ABORT", nullptr},
    {"FatalStop", OUT_OF_BOUND, Act::NONE, false, 1, "For help",
     "physical address(0x08000000) is out of bound"},
    {"InterruptInBatch", FOREVER, Act::INTERRUPT, false, 130, "For help", nullptr},
    {"GdbGone", FOREVER, Act::GDB_GONE, true, 0, "total guest instructions", nullptr},
    {"GdbKill", FOREVER, Act::GDB_KILL, true, 0, "total guest instructions", nullptr},
    // The window closed while the guest may be ending at its trap: either
    // end is status 0 after the statistic line.
    {"WindowClose", GOOD_TRAP, Act::CLOSE_WINDOW, false, 0, "total guest instructions", nullptr},
};

// The test's name in ctest's list, instead of the record's bytes.
void PrintTo(const Way &way, std::ostream *os) { *os << way.name; }

std::string write_image(const Bytes &code) {
  std::string path = "/tmp/quix-exit-race-XXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0) return "";
  bool ok = write(fd, code.data(), code.size()) == (ssize_t)code.size();
  close(fd);
  return ok ? path : "";
}

std::string without_line(std::string text, const std::string &line) {
  for (size_t at; (at = text.find(line)) != std::string::npos && (at == 0 || text[at - 1] == '\n');)
    text.erase(at, line.size());
  return text;
}

void send_all(int fd, const std::string &bytes) {
  if (send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) {}
}

// Reads until `text` has arrived; false on a timeout or a closed socket.
bool receive_until(int fd, const std::string &text, double seconds = 20) {
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (got.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    char buf[4096];
    ssize_t n;
    if (left <= 0 || poll(&p, 1, (int)left) <= 0 || (n = recv(fd, buf, sizeof buf, 0)) <= 0)
      return false;
    got.append(buf, n);
  }
  return true;
}

class ExitRace : public testing::TestWithParam<Way> {};

TEST_P(ExitRace, EndsWithItsOwnStatus) {
  const Way &way = GetParam();
  Xvfb x;
  ASSERT_TRUE(x.ok()) << "Xvfb did not start";
  std::random_device seed_source;
  unsigned seed = seed_source();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay(0, MAX_DELAY_MS);
  SCOPED_TRACE("seed " + std::to_string(seed));

  for (int run = 0; run < RUNS; run++) {
    int ms = delay(random);
    bool waits = way.tail != FOREVER;
    std::string image = write_image(waits ? after_ms(ms, way.tail) : way.tail);
    ASSERT_FALSE(image.empty());
    std::vector<std::string> argv = {QUIX_PATH, "-b"};
    if (way.gdb) argv = {QUIX_PATH, "-g", "0"};
    argv.push_back(image);
    Background quix(argv, {{"DISPLAY", x.display()}});
    std::string ready = way.gdb ? "quix: waiting for gdb on 127.0.0.1:" : "For help, type";
    ASSERT_TRUE(quix.wait_for_output(ready)) << quix.out() << quix.err();
    auto sleep_delay = [&] { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };

    int client = -1;
    if (way.gdb) {
      std::string out = quix.out();
      int port = std::atoi(out.c_str() + out.find(ready) + std::string(ready).size());
      client = gdb_wire::connect_to(port);
      ASSERT_GE(client, 0) << out;
      send_all(client, gdb_wire::frame("c"));
    }
    switch (way.act) {
    case Act::NONE: break;
    case Act::INTERRUPT: sleep_delay(); quix.send_signal(SIGINT); break;
    case Act::GDB_GONE: sleep_delay(); break;
    case Act::GDB_KILL:
      sleep_delay();
      send_all(client, "\x03");
      EXPECT_TRUE(receive_until(client, "$S")) << "no stop reply";
      send_all(client, "+" + gdb_wire::frame("k"));
      break;
    case Act::CLOSE_WINDOW: {
      unsigned long window = 0;
      while (!window && quix.running()) window = find_window(x.display(), "QUIX", 0);
      if (window) x_command(x.display(), std::string(X11_CLOSE_WINDOW_PATH) + " " + std::to_string(window));
      break;
    }
    }
    if (client >= 0) close(client);

    int status = quix.wait_exit(60);
    std::string what = std::string(way.name) + " run " + std::to_string(run) + " at " +
                       std::to_string(ms) + " ms";
    EXPECT_EQ(status, way.status) << what << "\n" << quix.out() << quix.err();
    EXPECT_NE(strip_ansi(quix.out()).find(way.out), std::string::npos) << what << "\n" << quix.out();
    // Now and then a library behind SDL tries Wayland and says so, in any
    // program that opens a window here (a plain SDL program too).
    std::string err = without_line(quix.err(),
                                   "error: XDG_RUNTIME_DIR is invalid or not set in the environment.\n");
    if (way.err) {
      // The message and the assertion report, nothing after them.
      EXPECT_NE(err.find(way.err), std::string::npos) << what << "\n" << err;
      EXPECT_EQ(err.find('\n', err.find("Assertion `")), err.size() - 1) << what << "\n" << err;
    } else {
      EXPECT_EQ(err, "") << what;
    }
    unlink(image.c_str());
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Every, ExitRace, testing::ValuesIn(WAYS),
                         [](const testing::TestParamInfo<Way> &info) { return info.param.name; });

} // namespace
