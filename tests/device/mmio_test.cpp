// The memory-mapped I/O space and the window test of the display build's bus.
#include "assertion.h"
#include "cpu/reg.h"
#include "device/mmio.h"
#include "memory/memory.h"
#include "monitor/monitor.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t FB = 0x40000;
constexpr int FB_LEN = 0x80000;
const std::string MMIO = "src/device/io/mmio.cpp";

// The display's window, registered on first use like the display does.
uint8_t *frame_buffer() {
  static uint8_t *space = static_cast<uint8_t *>(add_mmio_map(FB, FB_LEN, nullptr));
  return space;
}

TEST(MmioSpace, WindowDecidesWhereTheBusGoes) {
  // Before the window exists the range is guest memory, and what was stored
  // there stays in guest memory afterwards.
  const bool fresh = mmio_impl::nr_map.load() == 0; // death tests run first in one process
  if (fresh) {
    for (uint32_t a : {0u, FB, FB + FB_LEN - 1, 0x7ffffffu}) EXPECT_EQ(is_mmio(a), -1) << a;
    vaddr_write(FB, 0xcafef00d, 4);
    EXPECT_EQ(pmem[FB], 0x0d);
  }
  uint8_t *space = frame_buffer();
  EXPECT_EQ(is_mmio(FB), 0);
  EXPECT_EQ(is_mmio(FB + FB_LEN - 1), 0);
  EXPECT_EQ(is_mmio(FB - 1), -1);
  EXPECT_EQ(is_mmio(FB + FB_LEN), -1);

  vaddr_write(FB, 0x11223344, 4);
  EXPECT_EQ(space[0], 0x44);
  EXPECT_EQ(space[1], 0x33);
  EXPECT_EQ(space[2], 0x22);
  EXPECT_EQ(space[3], 0x11);
  EXPECT_EQ(vaddr_read(FB + 1, 1), 0x33u);
  EXPECT_EQ(paddr_read(FB + 1, 2), 0x2233u); // never the neighbouring bytes
  EXPECT_EQ(pmem[FB], fresh ? 0x0d : 0);

  paddr_write(FB + 6, 0xabcd, 2);
  EXPECT_EQ(vaddr_read(FB + 4, 4), 0xabcd0000u);
  // An access that starts below the window goes to guest memory as a whole.
  vaddr_write(FB - 2, 0x55667788, 4);
  EXPECT_EQ(pmem[FB - 1], 0x77);
  EXPECT_EQ(space[0], 0x44);
}

TEST(MmioSpace, AccessRunningPastTheWindowEndStopsAtIt) {
  uint8_t *space = frame_buffer();
  const uint32_t last = FB + FB_LEN - 1;
  vaddr_write(last - 1, 0xaabbccdd, 4); // the upper two bytes are dropped
  EXPECT_EQ(space[FB_LEN - 2], 0xdd);
  EXPECT_EQ(space[FB_LEN - 1], 0xcc);
  EXPECT_EQ(vaddr_read(last - 1, 4), 0xccddu); // missing bytes read as zero
  EXPECT_EQ(vaddr_read(last, 2), 0xccu);
  EXPECT_EQ(pmem[last + 1], 0); // guest memory after the window is not reached
}

// Code below the window, in it, and across its end, then above it: every
// byte is fetched through the window test. Guest memory under the window
// holds invalid opcodes, so a fetch that missed the window would stop the
// run.
TEST(MmioSpace, InstructionsRunFromBelowInsideAndAcrossTheWindow) {
  uint8_t *space = frame_buffer();
  const uint32_t low = 0x1000, tail = FB + FB_LEN - 3, above = FB + FB_LEN + 2;
  auto put = [](uint8_t *at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) *at++ = b;
  };
  auto jmp = [](uint8_t *at, uint32_t from, uint32_t to) {
    uint32_t rel = to - (from + 5);
    at[0] = 0xe9;
    for (int i = 0; i < 4; i++) at[1 + i] = (uint8_t)(rel >> (8 * i));
  };
  for (uint32_t a = FB; a < FB + FB_LEN; a++) pmem[a] = 0xd6;
  put(pmem + low, {0xb8, 0x01, 0x00, 0x00, 0x00}); // mov eax, 1
  jmp(pmem + low + 5, low + 5, FB);
  put(space, {0x05, 0x10, 0x00, 0x00, 0x00}); // add eax, 0x10
  jmp(space + 5, FB + 5, tail);
  put(space + FB_LEN - 3, {0x05, 0x20, 0x00}); // add eax, 0x20: three bytes here,
  put(pmem + FB + FB_LEN, {0x00, 0x00});        // two in guest memory after it
  jmp(pmem + above, above, IMAGE_BASE);
  put(pmem + IMAGE_BASE, {0x83, 0xc0, 0x02}); // add eax, 2

  quix_state.store(STOP);
  cpu.eip = low;
  cpu_exec(7);
  EXPECT_EQ(quix_state.load(), STOP);
  EXPECT_EQ(cpu.eax, 0x33u);
  EXPECT_EQ(cpu.eip, IMAGE_BASE + 3);
}

TEST(MmioSpace, CopyOutTakesTheWindowBytes) {
  uint8_t *space = frame_buffer();
  for (uint32_t i = 0; i < 16; i++) vaddr_write(FB + 0x100 + i, i * 7, 1);
  uint8_t copy[16];
  mmio_copy_out(copy, space + 0x100, sizeof copy);
  for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(copy[i], (uint8_t)(i * 7));
}

struct Seen {
  uint32_t addr;
  int len;
  bool is_write;
  uint32_t first_byte;
};
Seen seen[4];
int nr_seen = 0;
uint8_t *small_space;
void window_handler(unsigned int addr, int len, bool is_write) {
  seen[nr_seen++ % 4] = {addr, len, is_write, small_space[0]};
  small_space[0] = 0x99; // too late to change the read that called it
}

TEST(MmioSpaceDeathTest, CallbacksAndChecksInAFreshSpace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each body runs in a new process with empty tables and exits 0 only if
  // everything it checks holds.
  EXPECT_EXIT(
      {
        small_space = static_cast<uint8_t *>(add_mmio_map(0x9000000, 16, window_handler));
        bool ok = is_mmio(0x9000000) == 0 && is_mmio(0x900000f) == 0 && is_mmio(0x9000010) == -1;
        vaddr_write(0x9000002, 0x1234, 2);
        ok = ok && nr_seen == 1 && seen[0].addr == 0x9000002 && seen[0].len == 2 && seen[0].is_write;
        small_space[0] = 0x42;
        ok = ok && vaddr_read(0x9000000, 1) == 0x42 && seen[1].first_byte == 0x42 && !seen[1].is_write;
        ok = ok && small_space[0] == 0x99;
        // The second window follows the first in the pool.
        uint8_t *second = static_cast<uint8_t *>(add_mmio_map(0x9100000, 8, nullptr));
        ok = ok && second == small_space + 16 && is_mmio(0x9100007) == 1;
        _exit(ok ? 0 : 2);
      },
      testing::ExitedWithCode(0), "");
  // A window added below an earlier one is found as well: the bus's first
  // comparison is with the highest window address, whichever came first.
  EXPECT_EXIT(
      {
        add_mmio_map(0x9100000, 8, nullptr);
        add_mmio_map(0x9000000, 16, nullptr);
        bool ok = is_mmio(0x9000000) == 1 && is_mmio(0x900000f) == 1 && is_mmio(0x9000010) == -1;
        ok = ok && is_mmio(0x9100007) == 0 && is_mmio(0x9100008) == -1 && is_mmio(0x8ffffff) == -1;
        _exit(ok ? 0 : 2);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        add_mmio_map(0x9000000, 16, nullptr);
        add_mmio_map(0x9100000, 16, nullptr);
        add_mmio_map(0x9200000, 16, nullptr);
      },
      testing::ExitedWithCode(1),
      assertion_re(MMIO, "void *add_mmio_map(unsigned int, int, void (*)(unsigned int, int, bool))",
                   "nr_map < NR_MAP"));
  EXPECT_EXIT(
      {
        add_mmio_map(0x9000000, 16, nullptr);
        add_mmio_map(0x9100000, MMIO_SPACE_MAX - 15, nullptr);
      },
      testing::ExitedWithCode(1),
      assertion_re(MMIO, "void *add_mmio_map(unsigned int, int, void (*)(unsigned int, int, bool))",
                   "mmio_space_free_index + len <= MMIO_SPACE_MAX"));
}

// mov eax, [0x9000000]; mov [0x9000004], eax; add eax, 1 against a window
// with a callback; exits 0 if each access called it, in order.
void run_guest_against_callback_window() {
  small_space = static_cast<uint8_t *>(add_mmio_map(0x9000000, 16, window_handler));
  small_space[0] = 0x42;
  const uint8_t code[] = {0xa1, 0x00, 0x00, 0x00, 0x09, 0xa3, 0x04, 0x00, 0x00, 0x09, 0x83, 0xc0, 0x01};
  for (size_t i = 0; i < sizeof code; i++) pmem[IMAGE_BASE + i] = code[i];
  cpu.eip = IMAGE_BASE;
  cpu_exec(3);
  bool ok = nr_seen == 2 && seen[0].addr == 0x9000000 && seen[0].len == 4 && !seen[0].is_write;
  ok = ok && seen[1].addr == 0x9000004 && seen[1].len == 4 && seen[1].is_write;
  ok = ok && small_space[4] == 0x42 && cpu.eax == 0x43 && cpu.eip == IMAGE_BASE + 13;
  _exit(ok ? 0 : 2);
}

TEST(MmioSpaceDeathTest, GuestInstructionsReachAWindowCallback) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The instruction loop runs the helpers out of line while a window has a
  // callback; each access still calls it during the instruction.
  EXPECT_EXIT(run_guest_against_callback_window(), testing::ExitedWithCode(0), "");
  // Such a window appears only between runs: the loop reads the flag plainly.
  EXPECT_EXIT(
      {
        quix_state.store(RUNNING);
        add_mmio_map(0x9000000, 16, window_handler);
      },
      testing::ExitedWithCode(1),
      assertion_re(MMIO, "void *add_mmio_map(unsigned int, int, void (*)(unsigned int, int, bool))",
                   "a window with a callback is added while no instruction runs"));
}

TEST(MmioSpaceDeathTest, LengthOutsideOneToFourStops) {
  frame_buffer();
  const std::string cond = "len >= 1 && len <= 4";
  EXPECT_EXIT(mmio_read(FB, 0, 0), testing::ExitedWithCode(1),
              assertion_re(MMIO, "unsigned int mmio_read(unsigned int, int, int)", cond));
  EXPECT_EXIT(mmio_write(FB, 5, 0, 0), testing::ExitedWithCode(1),
              assertion_re(MMIO, "void mmio_write(unsigned int, int, unsigned int, int)", cond));
}

} // namespace
