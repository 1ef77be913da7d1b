// What gdb never sends: a client of its own on the stub's socket, with bad
// checksums, overlong and malformed packets, wild addresses, a second
// connection and the interrupt byte.
#include "gdb_wire.h"
#include "run_program.h"
#include "stub_session.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using gdb_wire::connect_to;
using gdb_wire::frame;

class Client {
public:
  explicit Client(int port) : fd_(connect_to(port)) {}
  ~Client() { close_now(); }
  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void close_now() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  void send_raw(const std::string &bytes) {
    ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), (ssize_t)bytes.size());
  }

  // Everything up to and including the first complete reply "$...#xx", or
  // up to `what` when that is given; empty on a timeout.
  std::string receive(const std::string &what = "", double timeout_seconds = 10) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds((long)(timeout_seconds * 1000));
    while (true) {
      size_t end = std::string::npos;
      if (!what.empty()) {
        size_t at = pending_.find(what);
        if (at != std::string::npos) end = at + what.size();
      } else {
        size_t hash = pending_.find('#', pending_.find('$'));
        if (pending_.find('$') != std::string::npos && hash != std::string::npos &&
            pending_.size() >= hash + 3)
          end = hash + 3;
      }
      if (end != std::string::npos) {
        std::string out = pending_.substr(0, end);
        pending_.erase(0, end);
        return out;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      pollfd p{fd_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, (int)left) <= 0) return "";
      char buf[65536];
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return "";
      pending_.append(buf, n);
    }
  }

  // A packet and its acknowledged reply, as "+$reply#xx".
  std::string ask(const std::string &payload) {
    send_raw(frame(payload));
    return receive();
  }

private:
  int fd_;
  std::string pending_;
};

struct Stub {
  StubSession quix;
  Client client;
  explicit Stub(const std::string &guest)
      : quix(QUIX_HEADLESS_PATH, {guest_image(guest)}), client(quix.port()) {}
};

TEST(GdbProtocol, BadInputGetsErrorsNeverAStop) {
  Stub s("gdb_target");
  ASSERT_TRUE(s.client.connected()) << s.quix.out();
  Client &c = s.client;

  // A bad checksum is refused; the client sends again.
  c.send_raw("$g#00");
  EXPECT_EQ(c.receive("-"), "-");
  EXPECT_EQ(c.ask("?"), "+" + frame("S05"));
  // A reply the client did not get whole is sent again.
  c.send_raw("-");
  EXPECT_EQ(c.receive(), frame("S05"));

  struct Case {
    const char *packet, *reply;
  } cases[] = {
      // Outside guest memory, and ranges that run past its end or wrap.
      {"m8000000,1", "E0e"},
      {"m7ffffff,2", "E0e"},
      {"mffffffff,2", "E0e"},
      {"M8000000,1:00", "E0e"},
      {"X7ffffff,2:ab", "E0e"},
      {"m7ffffff,1", "00"},
      // Malformed and impossible arguments.
      {"m", "E16"},
      {"m100000", "E16"},
      {"mzz,4", "E16"},
      {"m100000,123456789", "E16"},
      {"m100000,5000", "E16"},
      {"M100000,2:0", "E16"},
      {"M100000,1:zz", "E16"},
      {"p99", "E16"},
      {"p", "E16"},
      {"P1=12", "E16"},
      {"Pzz=00000000", "E16"},
      {"G1234", "E16"},
      {"Z0,zz,1", "E16"},
      {"Z0,8000000,1", "E16"},
      {"z0,100000,1", "E16"},
      {"Z2,100000,0", "E16"},
      {"Z2,ffffffff,2", "E16"},
      {"c zz", "E16"},
      {"C", "E16"},
      {"vCont;x", "E16"},
      {"vCont", "E16"},
      {"qXfer:features:read:target.xml:ffffff,10", "E16"},
      {"qXfer:features:read:other.xml:0,10", "E00"},
      // Unknown packets get the empty reply.
      {"qNoSuchQuery", ""},
      {"vNoSuchPacket", ""},
      {"!", ""},
      {"Z9,100000,1", ""},
  };
  for (const Case &k : cases) EXPECT_EQ(c.ask(k.packet), "+" + frame(k.reply)) << k.packet;

  // Longer than PacketSize: read to its end, then an error.
  EXPECT_EQ(c.ask("m" + std::string(0x5000, '0')), "+" + frame("E16"));

  // Still serving, and the guest untouched: it runs to its good trap.
  EXPECT_EQ(c.ask("c"), "+" + frame("W00"));
  c.close_now();
  EXPECT_EQ(s.quix.wait_exit(), 0);
  EXPECT_NE(s.quix.out().find("quix: HIT GOOD TRAP"), std::string::npos) << s.quix.out();
  EXPECT_EQ(s.quix.err(), "");
}

TEST(GdbProtocol, EscapedBinaryWriteAndRead) {
  Stub s("gdb_target");
  ASSERT_TRUE(s.client.connected());
  // X carries '#', '$', '}' and '*' escaped as '}' and the byte xor 0x20.
  std::string data = "}\x03}\x04}]}\x0a";
  EXPECT_EQ(s.client.ask("X200000,4:" + data), "+" + frame("OK"));
  EXPECT_EQ(s.client.ask("m200000,4"), "+" + frame("23247d2a"));
  EXPECT_EQ(s.client.ask("M200000,2:0102"), "+" + frame("OK"));
  EXPECT_EQ(s.client.ask("m200000,4"), "+" + frame("01027d2a"));
}

// Accepted and closed at once, while the guest is stopped and while it runs:
// a refused connection would have gdb retry until its own timeout.
TEST(GdbProtocol, SecondClientIsClosedAtOnce) {
  Stub s("gdb_spin");
  ASSERT_TRUE(s.client.connected());
  EXPECT_EQ(s.client.ask("?"), "+" + frame("S05"));
  auto closed_at_once = [&] {
    Client second(s.quix.port());
    ASSERT_TRUE(second.connected());
    char byte;
    pollfd p{second.fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1) << "still open";
    EXPECT_EQ(recv(second.fd(), &byte, 1, 0), 0);
  };
  closed_at_once();
  EXPECT_EQ(s.client.ask("?"), "+" + frame("S05"));
  s.client.send_raw(frame("c"));
  EXPECT_EQ(s.client.receive("+"), "+");
  closed_at_once();
  s.client.send_raw("\x03");
  EXPECT_EQ(s.client.receive(), frame("S02"));

  // gdb itself fails at once: it reads the end of the connection, or, when
  // it writes first, finds it closed.
  auto start = std::chrono::steady_clock::now();
  GdbResult g = run_gdb(std::string(QUIX_GUEST_DIR) + "/gdb_spin.elf", s.quix.port(), {"p 1"}, 20);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(std::regex_search(g.out, std::regex("Remote connection closed|Remote communication "
                                                  "error.  Target disconnected.: (Broken pipe|"
                                                  "Connection reset by peer)")))
      << g.out;
  EXPECT_EQ(s.client.ask("?"), "+" + frame("S02"));
}

TEST(GdbProtocol, InterruptByteStopsARunningGuest) {
  Stub s("gdb_spin");
  ASSERT_TRUE(s.client.connected());
  s.client.send_raw(frame("c"));
  EXPECT_EQ(s.client.receive("+"), "+");
  // Running: no reply yet.
  EXPECT_EQ(s.client.receive("", 0.3), "");
  s.client.send_raw("\x03");
  EXPECT_EQ(s.client.receive(), frame("S02"));
  EXPECT_EQ(s.client.ask("?"), "+" + frame("S02"));
  // Stepping on from there works.
  EXPECT_EQ(s.client.ask("s"), "+" + frame("S05"));
}

TEST(GdbProtocol, SigintStopsARunningGuestAsTheInterruptByteDoes) {
  Stub s("gdb_spin");
  ASSERT_TRUE(s.client.connected());
  for (int run = 0; run < 2; run++) {
    s.client.send_raw(frame("c"));
    EXPECT_EQ(s.client.receive("+"), "+");
    EXPECT_EQ(s.client.receive("", 0.3), "");
    kill(s.quix.pid(), SIGINT);
    EXPECT_EQ(s.client.receive(), frame("S02"));
    // The stop answered it: the stub waits for the next packet.
    EXPECT_EQ(s.client.ask("?"), "+" + frame("S02"));
  }
}

// Nothing runs while the stub waits, for a client or for its next packet:
// SIGINT ends QUIX there.
TEST(GdbProtocol, SigintWhileTheStubWaitsEndsQuixWith130) {
  {
    StubSession quix(QUIX_HEADLESS_PATH, {guest_image("gdb_spin")});
    ASSERT_NE(quix.port(), 0);
    kill(quix.pid(), SIGINT);
    EXPECT_EQ(quix.wait_exit(10), 130);
  }
  Stub s("gdb_spin");
  ASSERT_TRUE(s.client.connected());
  EXPECT_EQ(s.client.ask("?"), "+" + frame("S05"));
  kill(s.quix.pid(), SIGINT);
  EXPECT_EQ(s.quix.wait_exit(10), 130);
}

TEST(GdbProtocol, VanishedClientEndsTheProcessWithTheStatistic) {
  Stub s("gdb_spin");
  ASSERT_TRUE(s.client.connected());
  s.client.send_raw(frame("c"));
  EXPECT_EQ(s.client.receive("+"), "+");
  s.client.close_now();
  EXPECT_EQ(s.quix.wait_exit(), 0);
  EXPECT_NE(s.quix.out().find("total guest instructions = "), std::string::npos);
}

TEST(GdbProtocol, KillEndsTheProcessAfterAStopReply) {
  Stub s("gdb_target");
  ASSERT_TRUE(s.client.connected());
  EXPECT_EQ(s.client.ask("k"), "+" + frame("X09"));
  EXPECT_EQ(s.quix.wait_exit(), 0);
  EXPECT_NE(s.quix.out().find("total guest instructions = 0\n"), std::string::npos)
      << s.quix.out();
}

// lldb waits for a stop reply to its k.
TEST(GdbProtocol, LldbKillsWithoutAnError) {
  if (std::string(QUIX_LLDB).empty()) GTEST_SKIP() << "no lldb";
  StubSession quix(QUIX_HEADLESS_PATH, {guest_image("gdb_target")});
  ASSERT_NE(quix.port(), 0) << quix.out() << quix.err();
  RunResult r = run_program({QUIX_LLDB, "--batch", "--no-lldbinit", "-o",
                             "gdb-remote " + std::to_string(quix.port()), "-o", "kill"},
                            {"", 60, {}, ""});
  std::string out = r.out + r.err;
  EXPECT_NE(out.find("exited with status = 9"), std::string::npos) << out;
  EXPECT_EQ(out.find("failed to send the k packet"), std::string::npos) << out;
  EXPECT_EQ(quix.wait_exit(), 0);
}

TEST(GdbProtocol, DetachLetsTheGuestRunToItsEnd) {
  Stub s("gdb_target");
  ASSERT_TRUE(s.client.connected());
  EXPECT_EQ(s.client.ask("Z0,100000,1"), "+" + frame("OK"));
  EXPECT_EQ(s.client.ask("D"), "+" + frame("OK"));
  EXPECT_EQ(s.quix.wait_exit(), 0);
  EXPECT_NE(s.quix.out().find("total 30\n"), std::string::npos) << s.quix.out();
  EXPECT_NE(s.quix.out().find("quix: HIT GOOD TRAP"), std::string::npos) << s.quix.out();
}

TEST(GdbProtocol, FaultIsAStopThatRepeats) {
  Stub s("gdb_target");
  ASSERT_TRUE(s.client.connected());
  // eip beyond guest memory: the fetch faults, by a step or a continue.
  EXPECT_EQ(s.client.ask("P8=00000009"), "+" + frame("OK"));
  EXPECT_EQ(s.client.ask("s"), "+" + frame("S0b"));
  EXPECT_EQ(s.client.ask("c"), "+" + frame("S0b"));
  EXPECT_EQ(s.client.ask("vCont;C0b:1"), "+" + frame("S0b"));
  EXPECT_EQ(s.client.ask("?"), "+" + frame("S0b"));
  EXPECT_EQ(s.client.ask("p8"), "+" + frame("00000009"));
  // Moved back, the guest runs to its end.
  EXPECT_EQ(s.client.ask("P8=00001000"), "+" + frame("OK"));
  EXPECT_EQ(s.client.ask("c"), "+" + frame("W00"));
  EXPECT_EQ(s.quix.wait_exit(), 0);
  size_t first = s.quix.err().find("physical address(0x09000000) is out of bound");
  ASSERT_NE(first, std::string::npos) << s.quix.err();
  EXPECT_NE(s.quix.err().find("physical address(0x09000000) is out of bound", first + 1),
            std::string::npos)
      << s.quix.err();
}

// Without gdb the fault is the fatal stop it always is.
TEST(GdbProtocol, DetachAfterAFaultEndsInTheFatalStop) {
  Stub s("gdb_target");
  ASSERT_TRUE(s.client.connected());
  EXPECT_EQ(s.client.ask("P8=00000009"), "+" + frame("OK"));
  EXPECT_EQ(s.client.ask("c"), "+" + frame("S0b"));
  EXPECT_EQ(s.client.ask("D"), "+" + frame("OK"));
  EXPECT_EQ(s.quix.wait_exit(), 1);
  EXPECT_NE(s.quix.err().find("physical address(0x09000000) is out of bound"), std::string::npos)
      << s.quix.err();
}

// An exit ends QUIX at once, whether or not the client closes its end.
// Under -d the faulting store has reached neither side: once gdb moves
// past it the two run on alike.
TEST(GdbProtocol, ExitEndsTheProcessWithTheClientStillConnected) {
  const std::string image = std::string(QUIX_BINARY_DIR) + "/tests/gdb/fault-" +
                            std::to_string(getpid()) + ".bin";
  std::ofstream(image, std::ios::binary) << std::string(
      "\xb8\x01\x00\x00\x00"          // 100000: mov eax, 1
      "\xa3\x00\x00\x00\x09"          // 100005: mov [0x9000000], eax
      "\x31\xc0"                      // 10000a: xor eax, eax
      "\xd6",                          // 10000c: trap
      13);
  for (const char *reference : {"", QUIX_REF_PATH, QUIX_UNICORN_REF_PATH}) {
    SCOPED_TRACE(reference);
    std::vector<std::string> args{image};
    if (*reference) args = {"-d", reference, image};
    StubSession quix(QUIX_HEADLESS_PATH, args);
    ASSERT_NE(quix.port(), 0) << quix.out() << quix.err();
    Client c(quix.port());
    EXPECT_EQ(c.ask("c"), "+" + frame("S0b"));
    EXPECT_EQ(c.ask("p8"), "+" + frame("05001000"));
    EXPECT_EQ(c.ask("P8=0a001000"), "+" + frame("OK"));
    EXPECT_EQ(c.ask("c"), "+" + frame("W00"));
    EXPECT_EQ(quix.wait_exit(5), 0);
    EXPECT_EQ(quix.out().find("difftest:"), std::string::npos) << quix.out();
    EXPECT_NE(quix.out().find("quix: HIT GOOD TRAP"), std::string::npos) << quix.out();
  }
  std::remove(image.c_str());
}

// Under -d every instruction gdb runs is compared with the reference too,
// breakpoints and steps included.
TEST(GdbProtocol, AcceptedBesideLogAndReferenceOptions) {
  StubSession quix(QUIX_HEADLESS_PATH,
                   {"-l", "unused.log", "-d", QUIX_REF_PATH, guest_image("gdb_target")});
  ASSERT_NE(quix.port(), 0) << quix.out() << quix.err();
  Client client(quix.port());
  EXPECT_EQ(client.ask("Z0,100005,1"), "+" + frame("OK"));
  EXPECT_EQ(client.ask("c"), "+" + frame("S05"));
  EXPECT_EQ(client.ask("p8"), "+" + frame("05001000"));
  EXPECT_EQ(client.ask("s"), "+" + frame("S05"));
  EXPECT_EQ(client.ask("z0,100005,1"), "+" + frame("OK"));
  EXPECT_EQ(client.ask("c"), "+" + frame("W00"));
  client.close_now();
  EXPECT_EQ(quix.wait_exit(), 0);
  EXPECT_NE(quix.out().find("total 30\n"), std::string::npos) << quix.out() << quix.err();
}

// Each write below changes what a later instruction computes (or, for the
// registers, what the next comparison sees); one that reached QUIX only
// would be reported as a difference and end the run with S04.
TEST(GdbProtocol, RawWritesReachTheReference) {
  const std::string image = std::string(QUIX_BINARY_DIR) + "/tests/gdb/writes-" +
                            std::to_string(getpid()) + ".bin";
  std::ofstream(image, std::ios::binary) << std::string(
      "\xb8\x01\x00\x00\x00"          // 100000: mov eax, 1 (skipped by s 100005)
      "\xa1\x00\x00\x20\x00"          // 100005: mov eax, [0x200000] (written by M)
      "\xb8\x01\x00\x00\x00"          // 10000a: mov eax, 1 (skipped by c 10000f)
      "\x13\x05\x04\x00\x20\x00"      // 10000f: adc eax, [0x200004] (written by X; CF by P9)
      "\x83\xe8\x0d"                  // 100015: sub eax, 13
      "\xd6",                         // 100018: trap
      25);
  // QUIX's two references take the flags through their optional entries; a
  // reference with the five entries alone cannot, so a write that would
  // change a flag is refused there, whole, and one that keeps them is not.
  struct Reference { const char *path; bool takes_flags; };
  for (const Reference &reference : {Reference{QUIX_REF_PATH, true},
                                     Reference{QUIX_UNICORN_REF_PATH, true},
                                     Reference{FIVE_ENTRIES_REF_PATH, false}}) {
    SCOPED_TRACE(reference.path);
    StubSession quix(QUIX_HEADLESS_PATH, {"-d", reference.path, image});
    ASSERT_NE(quix.port(), 0) << quix.out() << quix.err();
    Client c(quix.port());
    EXPECT_EQ(c.ask("M200000,4:05000000"), "+" + frame("OK"));
    // 7 with the carry, 8 without it: the sum is 13 either way.
    const std::string addend = reference.takes_flags ? "\x07" : "\x08";
    EXPECT_EQ(c.ask("X200004,4:" + addend + std::string("\x00\x00\x00", 3)), "+" + frame("OK"));
    // esi, which the guest never touches, through G.
    std::string regs = c.ask("g");
    ASSERT_EQ(regs.size(), 1 + 1 + 128 + 3u) << regs;
    regs = regs.substr(2, 128).replace(6 * 8, 8, "78563412");
    EXPECT_EQ(c.ask("G" + regs), "+" + frame("OK"));
    std::string carry = regs;
    carry.replace(6 * 8, 8, "11111111").replace(9 * 8, 8, "03000000");
    if (!reference.takes_flags) {
      EXPECT_EQ(c.ask("G" + carry), "+" + frame("E01"));
      EXPECT_EQ(c.ask("P9=01000000"), "+" + frame("E01"));
      EXPECT_EQ(c.ask("p6"), "+" + frame("78563412"));
      EXPECT_EQ(c.ask("P9=02000000"), "+" + frame("OK"));
    }
    EXPECT_EQ(c.ask("s100005"), "+" + frame("S05"));
    EXPECT_EQ(c.ask("p8"), "+" + frame("0a001000"));
    if (reference.takes_flags) {
      EXPECT_EQ(c.ask("P9=03000000"), "+" + frame("OK"));
    }
    EXPECT_EQ(c.ask("c10000f"), "+" + frame("W00"));
    c.close_now();
    EXPECT_EQ(quix.wait_exit(), 0);
    EXPECT_EQ(quix.out().find("difftest:"), std::string::npos) << quix.out();
    EXPECT_NE(quix.out().find("quix: HIT GOOD TRAP"), std::string::npos) << quix.out();
  }
  std::remove(image.c_str());
}

TEST(GdbProtocol, PortInUseIsAFatalStop) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(fd, (sockaddr *)&addr, sizeof addr), 0);
  ASSERT_EQ(listen(fd, 1), 0);
  getsockname(fd, (sockaddr *)&addr, &len);
  std::string port = std::to_string(ntohs(addr.sin_port));
  RunResult r = run_program({QUIX_HEADLESS_PATH, "-g", port});
  close(fd);
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("Can not listen for gdb on 127.0.0.1:" + port), std::string::npos) << r.err;
}

TEST(GdbProtocol, BadPortIsAFatalStop) {
  for (const char *port : {"x", "65536", "-1", ""}) {
    RunResult r = run_program({QUIX_HEADLESS_PATH, "-g", port});
    EXPECT_NE(r.exit_code, 0) << port;
    EXPECT_NE(r.err.find("Invalid gdb port '" + std::string(port) + "'"), std::string::npos)
        << r.err;
  }
}

} // namespace
