// The start-up check of a reference, in a process that exports QUIX's
// globals: a reference whose global `cpu` binds to QUIX's is refused by
// name; the references built as references pass and start with QUIX's
// registers.
#include "references.h"

#include "cpu/reg.h"
#include "difftest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <string>

namespace {

// Runs in the child of a death test: exits 0 when the reference was
// bound and holds QUIX's registers, which the check left unchanged.
void bind_and_compare(const char *path) {
  const uint32_t words[9] = {0x01234567, 0x89abcdef, 0, 0xffffffff, 0x07fffff0,
                             0x5555aaaa, 0x100, 0x80000000, 0x100000};
  std::memcpy(&cpu, words, sizeof cpu);
  init_difftest(const_cast<char *>(path), 0);
  void *library = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  void *getregs = library != nullptr ? dlsym(library, "difftest_getregs") : nullptr;
  if (getregs == nullptr) std::exit(2);
  uint32_t ref[9];
  reinterpret_cast<void (*)(void *)>(getregs)(ref);
  bool same =
      std::memcmp(&cpu, words, sizeof words) == 0 && std::memcmp(ref, words, sizeof ref) == 0;
  std::exit(same ? 0 : 3);
}

TEST(ReferenceCheck, AReferenceSharingQuixsRegistersIsRefusedByName) {
  ASSERT_NE(dlsym(RTLD_DEFAULT, "cpu"), nullptr) << "this process does not export cpu";
  EXPECT_EXIT(bind_and_compare(GLOBAL_CPU_REF_PATH), testing::ExitedWithCode(1),
              std::string("The reference '") + GLOBAL_CPU_REF_PATH +
                  "' writes QUIX's registers instead of its own");
  for (const char *path : {QUIX_REF_PATH, UNICORN_REF_PATH})
    EXPECT_EXIT(bind_and_compare(path), testing::ExitedWithCode(0), "") << path;
}

} // namespace
