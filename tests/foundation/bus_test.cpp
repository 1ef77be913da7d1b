/*
 * Checks guest memory access in two ways: it goes through the vaddr and paddr calls and compares
 * the outcome with the raw pmem array. Accesses that must stop the program run as death tests in a
 * child process, where the exit status and the report are examined. One refused write runs in this
 * process instead, with quix_fatal_hook turning the stop into an exception. All tests share one
 * pmem, so the check for zeroes holds only while no earlier test in the process has written to its
 * addresses.
 */
#include "memory/memory.h"

#include <gtest/gtest.h>

#include <string>

namespace {

#ifndef FOUNDATION_PROGRAM
#define FOUNDATION_PROGRAM "foundation_core_test"
#endif

// Turns a fatal stop into an exception so that the test can look at guest
// memory after an access that was refused.
struct fatal_stop {};
[[noreturn]] void throw_fatal_stop() { throw fatal_stop{}; }

// Holds the hook for one scope. The destructor also runs when an ASSERT returns early, but it sets
// nullptr rather than the previous hook, so these objects must not be nested.
struct fatal_as_exception {
  fatal_as_exception() { quix_fatal_hook = throw_fatal_stop; }
  ~fatal_as_exception() { quix_fatal_hook = nullptr; }
};

// Builds a pattern anchored at both ends, so extra output on standard error fails the match. The
// address is padded to eight hex digits: 1 becomes 0x00000001.
std::string out_of_bound_report(uint32_t addr) {
  char text[64];
  std::snprintf(text, sizeof text, "0x%08x", addr);
  return std::string("^\33\\[1;31mphysical address\\(") + text +
         "\\) is out of bound\33\\[0m\n" FOUNDATION_PROGRAM
         ": src/memory/memory.cpp:[0-9]+: [^\n]*pmem_out_of_bound[^\n]*: "
         "Assertion `addr < \\(128 \\* 1024 \\* 1024\\)' failed.\n$";
}

TEST(Bus, FreshMemoryReadsZero) {
  const uint32_t addrs[] = {0, 1, 0xfffff, IMAGE_BASE, 0x40000, 0x4000000, PMEM_SIZE - 4};
  for (uint32_t a : addrs)
    for (int len : {1, 2, 4}) EXPECT_EQ(vaddr_read(a, len), 0u) << std::hex << a << " len " << len;
}

TEST(Bus, LittleEndianAtEveryWidth) {
  const uint32_t a = 0x200000;
  vaddr_write(a, 0x11223344, 4);
  EXPECT_EQ(pmem[a], 0x44);
  EXPECT_EQ(pmem[a + 3], 0x11);
  EXPECT_EQ(vaddr_read(a, 1), 0x44u);
  EXPECT_EQ(vaddr_read(a + 2, 2), 0x11u * 256 + 0x22);
  EXPECT_EQ(vaddr_read(a, 2), 0x3344u);
  EXPECT_EQ(vaddr_read(a, 4), 0x11223344u);
  // Takes 33 22 11 from the word above and one byte beyond it, which must still be zero.
  EXPECT_EQ(paddr_read(a + 1, 4), 0x00112233u);
}

TEST(Bus, WritesStoreOnlyTheirBytes) {
  struct Case {
    uint32_t addr;
    int len;
  };
  // Odd and unaligned addresses included.
  const Case cases[] = {{0x300000, 1}, {0x300001, 1}, {0x300001, 2}, {0x300003, 2},
                        {0x300000, 4}, {0x300003, 4}, {0x300002, 4}};
  for (const Case &c : cases) {
    for (uint32_t i = c.addr - 4; i < c.addr + 8; i++) pmem[i] = 0xee;
    paddr_write(c.addr, 0xa1b2c3d4, c.len);
    for (uint32_t i = c.addr - 4; i < c.addr + 8; i++) {
      // Below c.addr this subtraction wraps to a huge value, which is why the next line tests i >=
      // c.addr as well.
      uint32_t k = i - c.addr;
      uint8_t want = i >= c.addr && k < (uint32_t)c.len ? (0xa1b2c3d4u >> (8 * k)) & 0xff : 0xee;
      EXPECT_EQ(pmem[i], want) << "write of " << c.len << " at 0x" << std::hex << c.addr
                               << ", byte 0x" << i;
    }
    // Shifting a 32-bit value by 32 is undefined, so width 4 gets its own mask. Width 2 gives (1
    // << 16) - 1 = 0xffff.
    uint32_t mask = c.len == 4 ? 0xffffffffu : (1u << (8 * c.len)) - 1;
    EXPECT_EQ(paddr_read(c.addr, c.len), 0xa1b2c3d4u & mask);
  }
}

TEST(Bus, LastBytesOfMemoryAreReachable) {
  pmem[PMEM_SIZE - 1] = 0x5a;
  EXPECT_EQ(vaddr_read(PMEM_SIZE - 1, 1), 0x5au);
  vaddr_write(PMEM_SIZE - 1, 0x77, 1);
  EXPECT_EQ(pmem[PMEM_SIZE - 1], 0x77);

  vaddr_write(PMEM_SIZE - 4, 0x01020304, 4);
  EXPECT_EQ(vaddr_read(PMEM_SIZE - 4, 4), 0x01020304u);
  EXPECT_EQ(vaddr_read(PMEM_SIZE - 2, 2), 0x0102u);
  EXPECT_EQ(vaddr_read(PMEM_SIZE - 3, 1), 0x03u);
}

TEST(BusDeathTest, AddressesFromTheEndOfMemoryStop) {
  // With 0xffffffff, address plus length wraps round to a small number, so a bound check on the
  // sum alone would let it through.
  const uint32_t addrs[] = {PMEM_SIZE, PMEM_SIZE + 1, 0xffffffff};
  for (uint32_t a : addrs) {
    for (int len : {1, 2, 4}) {
      EXPECT_EXIT(vaddr_read(a, len), testing::ExitedWithCode(1), out_of_bound_report(a));
      EXPECT_EXIT(paddr_write(a, 0, len), testing::ExitedWithCode(1), out_of_bound_report(a));
    }
  }
}

TEST(BusDeathTest, AccessesRunningPastTheEndStop) {
  struct Case {
    uint32_t addr;
    int len;
  };
  // Each access starts inside memory and ends outside it. The report must still name the start
  // address.
  const Case cases[] = {
      {PMEM_SIZE - 1, 2}, {PMEM_SIZE - 1, 4}, {PMEM_SIZE - 2, 4}, {PMEM_SIZE - 3, 4}};
  for (const Case &c : cases) {
    EXPECT_EXIT(paddr_read(c.addr, c.len), testing::ExitedWithCode(1), out_of_bound_report(c.addr));
    EXPECT_EXIT(vaddr_write(c.addr, 0x11223344, c.len), testing::ExitedWithCode(1),
                out_of_bound_report(c.addr));
  }
}

TEST(Bus, RefusedWritePastTheEndChangesNothing) {
  for (uint32_t i = PMEM_SIZE - 4; i < PMEM_SIZE; i++) pmem[i] = 0xee;
  fatal_as_exception hook;
  testing::internal::CaptureStderr();
  // Two of the four bytes would fit, so this fails if bytes are stored before the whole range has
  // been checked.
  EXPECT_THROW(vaddr_write(PMEM_SIZE - 2, 0x11223344, 4), fatal_stop);
  EXPECT_THROW(vaddr_write(PMEM_SIZE - 1, 0x1122, 2), fatal_stop);
  testing::internal::GetCapturedStderr();
  for (uint32_t i = PMEM_SIZE - 4; i < PMEM_SIZE; i++) EXPECT_EQ(pmem[i], 0xee) << std::hex << i;
}

} // namespace
