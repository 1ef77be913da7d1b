// Random instruction sequences for the host-versus-emulator comparison:
// AT&T assembly over the forms the emulated subset shares with the real
// processor, each with the flags whose results are still comparable at its end.
#ifndef QUIX_TESTS_NATIVE_GENERATOR_H
#define QUIX_TESTS_NATIVE_GENERATOR_H

#include "harness.h"

#include <cstdint>
#include <vector>

// Under the i386 model every instruction of the model at every width the
// host runs in 32-bit user mode, flags read anywhere (the comparison is in
// lock-step, see Sequence::i386).
std::vector<Sequence> random_sequences(uint32_t seed, size_t count, bool i386 = false);

#endif
