// Random instruction sequences for the host-versus-emulator comparison:
// AT&T assembly over the forms the emulated subset shares with the real
// processor, each with the flags whose results are still comparable at its end.
#ifndef QUIX_TESTS_NATIVE_GENERATOR_H
#define QUIX_TESTS_NATIVE_GENERATOR_H

#include "harness.h"

#include <cstdint>
#include <vector>

std::vector<Sequence> random_sequences(uint32_t seed, size_t count);

#endif
