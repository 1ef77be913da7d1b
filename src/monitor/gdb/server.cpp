// The stub's socket: one client on 127.0.0.1, packets in, replies out, and
// the guest run between a resume and its stop.
#include "monitor/gdb.h"

#include "monitor/interrupt.h"
#include "monitor/monitor.h"
#include "points.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

int gdb_port = -1;

namespace {

// Instructions between two looks at the socket for the interrupt byte: a
// fraction of a millisecond of guest time.
constexpr uint64_t POLL_INTERVAL = 1 << 16;

int client = -1;
// Kept open while the client is attached, to turn others away.
int listener = -1;
GdbPacketReader reader;
uint8_t input[4096];
size_t input_len = 0, input_pos = 0;

// The client closed the connection or failed, killed the guest, or it
// exited: the session, and the process, end here.
[[noreturn]] void client_gone() {
  if (quix_state.load(std::memory_order_relaxed) != END) monitor_statistic();
  quix_exit(0);
}

void send_text(const std::string &text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = send(client, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) client_gone();
    done += (size_t)n;
  }
}

// The last reply, for a client that did not receive it whole.
std::string last_sent;

void send_packet(const std::string &payload) {
  last_sent = gdb_frame(payload);
  send_text(last_sent);
}

// A second client is accepted and closed at once: its debugger then fails
// at once ("Remote connection closed"), where a refused connection would
// have it retry until it gives up. The end of its stream goes first, before
// what it sent is dropped, so that it reads the end and not a reset.
void turn_away_others() {
  int other;
  while ((other = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0) {
    shutdown(other, SHUT_WR);
    char drop[256];
    while (recv(other, drop, sizeof drop, 0) > 0) {
    }
    close(other);
  }
}

// Waits up to timeout_ms for input; false when there is none. The wait for
// gdb's next packet (-1) is the guest stopped and QUIX idle: Ctrl-C there
// ends QUIX, as it would any program waiting for its input. While the guest
// runs (0) an interrupt is left to the caller. Other clients are turned
// away meanwhile.
bool fill_input(int timeout_ms) {
  if (input_pos < input_len) return true;
  for (bool ready = false; !ready;) {
    switch (interrupt_wait_readable(client, timeout_ms, listener)) {
    case WaitResult::READY: ready = true; break;
    case WaitResult::ALSO_READY: turn_away_others(); break;
    case WaitResult::TIMEOUT: return false;
    case WaitResult::INTERRUPTED:
      if (timeout_ms < 0) interrupt_exit();
      return false;
    case WaitResult::FAILED: client_gone();
    }
  }
  ssize_t n;
  while ((n = recv(client, input, sizeof input, 0)) < 0 && errno == EINTR) {
  }
  if (n <= 0) client_gone();
  input_len = (size_t)n;
  input_pos = 0;
  return true;
}

// The next event of the client's byte stream; NONE when nothing complete
// arrived within the timeout.
GdbPacketReader::Event next_event(int timeout_ms) {
  while (fill_input(timeout_ms)) {
    while (input_pos < input_len) {
      GdbPacketReader::Event e = reader.feed(input[input_pos++]);
      if (e != GdbPacketReader::NONE) return e;
    }
  }
  return GdbPacketReader::NONE;
}

// The interrupt byte; anything else gdb sends while the guest runs is read
// and dropped.
// SIGINT counts as the interrupt byte.
bool interrupt_arrived() {
  return interrupt_take() || next_event(0) == GdbPacketReader::INTERRUPT;
}

int listen_loopback(int port) {
  // Not blocking: accept follows a wait that Ctrl-C can end, and a client
  // that gave up in between must not leave it blocked.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  Assert(fd >= 0, "Can not create a socket for gdb: %s", std::strerror(errno));
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons((uint16_t)port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int ret = bind(fd, (sockaddr *)&addr, sizeof addr);
  Assert(ret == 0, "Can not listen for gdb on 127.0.0.1:%d: %s", port, std::strerror(errno));
  ret = listen(fd, 1);
  Assert(ret == 0, "Can not listen for gdb on 127.0.0.1:%d: %s", port, std::strerror(errno));
  return fd;
}

} // namespace

void gdb_serve() {
  interrupt_init(InterruptMode::GDB);
  listener = listen_loopback(gdb_port);
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  getsockname(listener, (sockaddr *)&bound, &len);
  std::printf("quix: waiting for gdb on 127.0.0.1:%d\n", ntohs(bound.sin_port));
  std::fflush(stdout);

  // Ctrl-C while no client has come ends QUIX.
  while (true) {
    WaitResult waited = interrupt_wait_readable(listener, -1);
    if (waited == WaitResult::INTERRUPTED) interrupt_exit();
    Assert(waited == WaitResult::READY, "Can not wait for gdb's connection: %s",
           std::strerror(errno));
    if ((client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0) break;
    Assert(errno == EINTR || errno == ECONNABORTED || errno == EAGAIN || errno == EWOULDBLOCK,
           "Can not accept gdb's connection: %s", std::strerror(errno));
  }
  // One client: others are turned away from here on.
  int one = 1;
  setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  while (true) {
    switch (next_event(-1)) {
    case GdbPacketReader::BAD_CHECKSUM: send_text("-"); break;
    case GdbPacketReader::NACK: send_text(last_sent); break;
    case GdbPacketReader::TOO_LONG: send_text("+"); send_packet("E16"); break;
    case GdbPacketReader::PACKET: {
      send_text("+");
      GdbAction action = gdb_dispatch(reader.payload());
      switch (action.resume) {
      case GdbResume::NONE: send_packet(action.reply); break;
      case GdbResume::CONTINUE:
      case GdbResume::STEP: {
        interrupt_take(); // one that came while gdb spoke is older than the run
        std::string stop = gdb_resume(action.resume == GdbResume::STEP, POLL_INTERVAL,
                                      interrupt_arrived);
        // One that stopped the run inside it is answered by the stop.
        interrupt_take();
        send_packet(stop);
        // The guest has exited: nothing is left to debug or to wait for.
        if (stop[0] == 'W' || stop[0] == 'X') client_gone();
        break;
      }
      case GdbResume::KILL:
        // A stop reply for the clients that wait for one; gdb does not.
        send_packet(action.reply);
        client_gone();
      case GdbResume::DETACH:
        // The guest runs on without gdb, to its end.
        send_packet(action.reply);
        close(client);
        close(listener);
        gdb_reset();
        interrupt_init(InterruptMode::BATCH);
        if (quix_state.load(std::memory_order_relaxed) != END &&
            quix_state.load(std::memory_order_relaxed) != ABORT)
          cpu_exec(-1);
        quix_exit(0);
      }
      break;
    }
    default: break; // an interrupt while stopped: nothing to stop
    }
  }
}
