// The port space: plain storage, routing to the owning block, the order of
// callback and access, and the checks on registration and access.
#include "assertion.h"
#include "device/port-io.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// An access that reaches the probe block ends up in probe_handler, which logs it here with the
// register's contents at that moment; the tests read the log to tell whether the callback ran
// before or after the bytes moved. The fixture registers its blocks once and empties the log
// before each of its tests, while the death tests act in child processes and leave it alone.
struct Call {
  unsigned short addr;
  int len;
  bool is_write;
  uint32_t reg; // the register as the callback found it
};

std::vector<Call> calls;
int shadow_calls = 0;
uint8_t *probe_base;
constexpr uint16_t PROBE = 0x300;

// On a read the probe puts a fresh value in its register, which the read
// must return.
void probe_handler(unsigned short addr, int len, bool is_write) {
  calls.push_back({addr, len, is_write, pio_reg_load(probe_base, 4)});
  // The entry is already pushed, so the size counts from 1: after a clear, the first read yields
  // 0xc0ffee01 and the second 0xc0ffee02. A write must leave the register as it was stored.
  if (!is_write) pio_reg_store(probe_base, 0xc0ffee00 + (uint32_t)calls.size(), 4);
}

void shadow_handler(unsigned short, int, bool) { shadow_calls++; }

class PortSpace : public testing::Test {
protected:
  void SetUp() override {
    // A static initialiser runs once per process, so later tests reuse the blocks instead of
    // taking more table entries. The probe has to be registered first, because the earlier of two
    // overlapping blocks gets the access.
    static const bool registered = [] {
      probe_base = static_cast<uint8_t *>(add_pio_map(PROBE, 4, probe_handler));
      // Overlaps the probe; only the first block that holds an access counts.
      add_pio_map(PROBE, 2, shadow_handler);
      return true;
    }();
    (void)registered;
    calls.clear();
    shadow_calls = 0;
  }
};

TEST_F(PortSpace, UnownedPortsAreLittleEndianStorage) {
  pio_write_common<4>(0x200, 0x11223344);
  // The bytes from 0x200 up are 44 33 22 11, so port 0x201 holds 0x33 and the pair at 0x202 reads
  // as 0x1122.
  EXPECT_EQ(pio_read_common<1>(0x201), 0x33u);
  EXPECT_EQ(pio_read_common<2>(0x202), 0x1122u);
  pio_write_common<1>(0x203, 0xaa);
  EXPECT_EQ(pio_read_common<4>(0x200), 0xaa223344u);
  pio_write_common<2>(0x204, 0xbeef5678); // only the low two bytes
  // Ports 0x206 and 0x207 must still be zero for this to hold, so no other test may write them.
  EXPECT_EQ(pio_read_common<4>(0x204), 0x5678u);
  pio_write_common<1>(0xffff, 0x5a);
  EXPECT_EQ(pio_read_common<1>(0xffff), 0x5au);
}

TEST_F(PortSpace, ReadCallbackRunsBeforeTheBytesAreRead) {
  pio_reg_store(probe_base, 0, 4);
  EXPECT_EQ(pio_read_common<4>(PROBE), 0xc0ffee01u);
  EXPECT_EQ(pio_read_common<1>(PROBE + 1), 0xeeu);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].reg, 0xc0ffee01u);
}

TEST_F(PortSpace, WriteCallbackSeesTheStoredValue) {
  pio_write_common<2>(PROBE + 2, 0xabcd1234);
  ASSERT_EQ(calls.size(), 1u);
  // Ports 2 and 3 of the block are the upper half of the little-endian register, hence the shift.
  EXPECT_EQ(calls[0].reg >> 16, 0x1234u);
  EXPECT_EQ(pio_reg_load(probe_base + 2, 2), 0x1234u);
}

TEST_F(PortSpace, OnlyAccessesWhollyInsideABlockCallItsOwner) {
  struct Case {
    const char *what;
    bool is_write;
    int len;
    unsigned short addr;
    bool calls_probe;
  };
  const Case cases[] = {
      {"4-byte read of the whole block", false, 4, PROBE, true},
      {"1-byte read of its last port", false, 1, PROBE + 3, true},
      {"2-byte write inside", true, 2, PROBE + 2, true},
      {"2-byte read across its end", false, 2, PROBE + 3, false},
      {"4-byte read from below it", false, 4, PROBE - 2, false},
      {"4-byte write across its end", true, 4, PROBE + 1, false},
      {"1-byte read past it", false, 1, PROBE + 4, false},
  };
  for (const Case &c : cases) {
    calls.clear();
    if (c.is_write) {
      if (c.len == 1) pio_write_common<1>(c.addr, 0);
      else if (c.len == 2) pio_write_common<2>(c.addr, 0);
      else pio_write_common<4>(c.addr, 0);
    } else {
      if (c.len == 1) pio_read_common<1>(c.addr);
      else if (c.len == 2) pio_read_common<2>(c.addr);
      else pio_read_common<4>(c.addr);
    }
    if (c.calls_probe) {
      ASSERT_EQ(calls.size(), 1u) << c.what;
      EXPECT_EQ(calls[0].addr, c.addr) << c.what;
      EXPECT_EQ(calls[0].len, c.len) << c.what;
      EXPECT_EQ(calls[0].is_write, c.is_write) << c.what;
    } else {
      EXPECT_TRUE(calls.empty()) << c.what;
    }
  }
  EXPECT_EQ(shadow_calls, 0);
}

const std::string PORT_IO = "src/device/io/port-io.cpp";
const std::string ADD_PIO_MAP = "void *add_pio_map(unsigned short, int, void (*)(unsigned short, int, bool))";

TEST(PortSpaceDeathTest, AccessPastTheTopOfTheSpaceStops) {
  const std::string cond = "addr + Bytes - 1 < PORT_IO_SPACE_MAX";
  // The last byte would be at 0xfffd + 4 - 1 = 0x10000, one past the top port 0xffff.
  EXPECT_EXIT(pio_read_common<4>(0xfffd), testing::ExitedWithCode(1),
              assertion_re(PORT_IO,
                           "unsigned int pio_read_common(unsigned short) [with unsigned long Bytes = 4UL]",
                           cond));
  EXPECT_EXIT(pio_write_common<2>(0xffff, 0), testing::ExitedWithCode(1),
              assertion_re(PORT_IO,
                           "void pio_write_common(unsigned short, unsigned int) [with unsigned long Bytes = 2UL]",
                           cond));
}

TEST(PortSpaceDeathTest, RegistrationChecksTheTableAndTheRange) {
  // A fresh process, so the count of registrations is known.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // 0xfffe + 3 is 0x10001, one over the limit; the two-port block below ends exactly on it.
  EXPECT_EXIT(add_pio_map(0xfffe, 3, nullptr), testing::ExitedWithCode(1),
              assertion_re(PORT_IO, ADD_PIO_MAP, "addr + len <= PORT_IO_SPACE_MAX"));
  EXPECT_EXIT(
      {
        add_pio_map(0xfffe, 2, nullptr); // the last ports still fit
        std::fprintf(stderr, "registered 1\n");
        for (int i = 2; i <= PIO_NR_MAP + 1; i++) {
          // Together with the block above, the loop tries one registration more than PIO_NR_MAP.
          // The pattern wants the assertion right after "registered 8", so the ninth call must be
          // the one that stops.
          add_pio_map(0x400 + i, 1, nullptr);
          std::fprintf(stderr, "registered %d\n", i);
        }
      },
      testing::ExitedWithCode(1),
      "registered 8\n[^\n]*" + assertion_re(PORT_IO, ADD_PIO_MAP, "nr_map < NR_MAP"));
}

} // namespace
