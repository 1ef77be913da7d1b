// A client's side of the gdb stub's socket, for tests that speak the
// protocol themselves.
#ifndef QUIX_TEST_GDB_WIRE_H
#define QUIX_TEST_GDB_WIRE_H

#include <string>

namespace gdb_wire {

// A socket connected to 127.0.0.1:port, or -1.
int connect_to(int port);

// "$payload#xx" with the checksum.
std::string frame(const std::string &payload);

} // namespace gdb_wire

#endif
