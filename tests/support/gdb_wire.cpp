/*
 * Opens loopback TCP connections and wraps payloads in the packet form to be sent over them.
 */
#include "gdb_wire.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace gdb_wire {

int connect_to(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons((uint16_t)port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (sockaddr *)&addr, sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string frame(const std::string &payload) {
  unsigned sum = 0;
  // The checksum is the payload's byte sum modulo 256, leaving out $ and #: "c" (0x63) gives
  // "$c#63".
  for (char c : payload) sum += (uint8_t)c;
  char tail[4];
  std::snprintf(tail, sizeof tail, "#%02x", sum & 0xff);
  return "$" + payload + tail;
}

} // namespace gdb_wire
