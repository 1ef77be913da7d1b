// Shared pieces of the fuzz targets: fatal stops turned into a recoverable
// throw, the list of stops that unsupported guest input may legitimately
// reach, and the machine reset between inputs.
#ifndef QUIX_FUZZ_SUPPORT_H
#define QUIX_FUZZ_SUPPORT_H

#include "common.h"

#include <cstddef>
#include <cstdint>

// Thrown by the fatal hook. Deliberately not a std::exception, so the
// console's "Exception caught:" handler lets it through.
struct FatalStop {};

// Installs the hook that throws FatalStop; call once per process.
void fuzz_install_fatal_hook();

// True when the last fatal stop is one that the emulator is meant to make on
// guest input it does not support (wild address, stub instruction, parity
// condition, 16-bit displacement, port past the space, rejected device
// access). Anything else is an internal error and so a finding.
bool fatal_is_guest_stop();
// True when the last fatal stop is the bus's out-of-bound stop.
bool fatal_is_out_of_bound();

// Reports a finding and aborts, which the fuzzer records as a crash.
[[noreturn, gnu::format(printf, 1, 2)]] void fuzz_finding(const char *format, ...);

// Registers, flags, decoder state and run state as at load, and all of guest
// memory zero again (cheap: only the pages touched since are released).
void fuzz_reset_machine();

// The program's built-in image: a few stores, then the good trap.
extern const uint8_t fuzz_builtin_image[39];

// The port-mapped devices a guest can reach without the device thread.
void fuzz_init_port_devices();

#endif
