// The RTC, the serial port and the keyboard controller behind their ports,
// as init_device registers them (without the clock and the device thread).
#include "assertion.h"
#include "device/device.h"
#include "device/port-io.h"
#include "monitor/monitor.h"

#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <set>
#include <thread>
#include <unistd.h>

namespace {

// Drives the emulated clock, serial port and keyboard controller through the port functions a
// guest access would use, and checks values, output and fatal stops. The fixture registers the
// devices once per process, so its tests share port storage and one key queue. SetUp therefore
// sets the state to RUNNING, without which send_key drops keys, and then empties the queue. Tests
// that stop the program run that access in a child process and match its report on standard error.
class Devices : public testing::Test {
protected:
  void SetUp() override {
    static const bool registered = [] {
      init_serial();
      init_timer();
      init_i8042();
      return true;
    }();
    (void)registered;
    quix_state.store(RUNNING);
    while (pio_read_common<4>(I8042_DATA_PORT) != 0) {}
  }
  void TearDown() override { quix_state.store(STOP); }
};

using DevicesDeathTest = Devices;

// Standard output redirected to a pipe for the life of the object.
class CapturedStdout {
public:
  CapturedStdout() {
    // Text buffered earlier must leave for the old destination first, or it would turn up in the
    // pipe and in take().
    std::fflush(stdout);
    saved_ = dup(1);
    // Non-blocking, so that read() in take() returns -1 on an empty pipe and ends the loop instead
    // of hanging the test.
    if (pipe2(pipe_, O_NONBLOCK) != 0) throw std::runtime_error("pipe");
    dup2(pipe_[1], 1);
  }
  ~CapturedStdout() {
    // Leftover text goes into the pipe while descriptor 1 still points there, and is discarded
    // with it rather than appearing on the restored output.
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    close(pipe_[0]);
    close(pipe_[1]);
  }
  // What has reached the pipe so far; nothing that is still buffered.
  std::string take() {
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = read(pipe_[0], buf, sizeof buf)) > 0) text.append(buf, n);
    return text;
  }

private:
  int saved_ = -1;
  int pipe_[2] = {-1, -1};
};

TEST_F(Devices, RtcCountsMillisecondsSinceInit) {
  uint32_t first = pio_read_common<4>(0x48);
  EXPECT_LT(first, 5000u);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  uint32_t second = pio_read_common<4>(0x48);
  EXPECT_GE(second - first, 295u);
  EXPECT_LT(second - first, 1000u);

  pio_write_common<4>(0x48, 0x12345678);
  uint32_t before = host_get_uptime_milli();
  uint32_t now = pio_read_common<4>(0x48);
  EXPECT_GE(now, before);
  EXPECT_LE(now, host_get_uptime_milli());

  // Any read inside the block refreshes the whole register.
  uint32_t low = host_get_uptime_milli();
  // The byte at 0x49 holds bits 8 to 15 of the count. The clock may carry between the samples, so
  // either neighbour is accepted: from 0x1ff to 0x200 the byte may be 1 or 2.
  uint32_t byte = pio_read_common<1>(0x49);
  uint32_t high = host_get_uptime_milli();
  EXPECT_TRUE(byte == ((low >> 8) & 0xff) || byte == ((high >> 8) & 0xff)) << byte;
}

TEST_F(Devices, SerialPrintsBytesAndFlushesAtLineFeed) {
  CapturedStdout out;
  EXPECT_EQ(pio_read_common<1>(0x3fd), 0x20u);
  pio_write_common<1>(0x3f8, 'H');
  pio_write_common<1>(0x3f8, 'i');
  // take() does not flush, so an empty result means both characters still wait in the stdio
  // buffer; the line feed then brings out all three at once.
  EXPECT_EQ(out.take(), "");
  pio_write_common<1>(0x3f8, '\n');
  EXPECT_EQ(out.take(), "Hi\n");

  // Wider than the one-port block: stored, nothing printed.
  pio_write_common<2>(0x3f8, 0x0a41);
  // Without this flush a wrongly printed character could sit in the buffer and the check below
  // would pass anyway.
  std::fflush(stdout);
  EXPECT_EQ(out.take(), "");
  EXPECT_EQ(pio_read_common<2>(0x3f8), 0x0a41u);

  // The line status is plain storage once the guest writes it.
  pio_write_common<1>(0x3fd, 0x07);
  EXPECT_EQ(pio_read_common<1>(0x3fd), 0x07u);
  // Put back the initial status, since the port's storage outlives this test.
  pio_write_common<1>(0x3fd, 0x20);
}

TEST_F(Devices, KeysArriveInOrderWithThePressBit) {
  send_key(SDL_SCANCODE_A, true);
  send_key(SDL_SCANCODE_A, false);
  send_key(SDL_SCANCODE_ESCAPE, true);
  send_key(SDL_SCANCODE_PAGEDOWN, false);
  // A press is the key's code with bit 15 set: A is 43 = 0x2b, so 0x802b, and its release is plain
  // 0x2b. An empty queue reads 0, which is no key's code.
  EXPECT_EQ(pio_read_common<4>(0x60), 0x802bu);
  EXPECT_EQ(pio_read_common<4>(0x60), 0x002bu);
  EXPECT_EQ(pio_read_common<2>(0x60), 0x8001u);
  EXPECT_EQ(pio_read_common<4>(0x60), 82u);
  EXPECT_EQ(pio_read_common<4>(0x60), 0u);
}

TEST_F(Devices, ByteReadConsumesTheKeyAndLosesThePressBit) {
  send_key(SDL_SCANCODE_A, true);
  // The queued value is 0x802b and one byte carries only 0x2b. The key is gone after it, so the
  // upper half cannot be fetched by a second read.
  EXPECT_EQ(pio_read_common<1>(0x60), 0x2bu);
  EXPECT_EQ(pio_read_common<4>(0x60), 0u);
}

TEST_F(Devices, KeysAreDroppedWhenUnmappedOrNotRunning) {
  send_key(SDL_SCANCODE_KP_1, true);
  send_key(SDL_SCANCODE_NONUSHASH, true);
  send_key(SDL_SCANCODE_LGUI, false);
  for (int state : {STOP, END, ABORT}) {
    quix_state.store(state);
    send_key(SDL_SCANCODE_A, true);
  }
  // Back to RUNNING before reading, so the zero below tells of an empty queue and not of a stopped
  // machine.
  quix_state.store(RUNNING);
  EXPECT_EQ(pio_read_common<4>(0x60), 0u);
}

TEST_F(Devices, QueueHolds1023KeysAndWrapsAround) {
  for (int round = 0; round < 3; round++) {
    // One slot stays free, because equal read and write positions mean empty. Three rounds of 1023
    // keys pass through 1024 slots, so the positions wrap while the order must hold. Even i is a
    // press of Q (0x801d), odd i its release (0x1d).
    for (int i = 0; i < KEY_QUEUE_LEN - 1; i++) send_key(SDL_SCANCODE_Q, i % 2 == 0);
    for (int i = 0; i < KEY_QUEUE_LEN - 1; i++)
      ASSERT_EQ(pio_read_common<4>(0x60), i % 2 == 0 ? 0x801du : 0x1du) << round << " " << i;
    EXPECT_EQ(pio_read_common<4>(0x60), 0u);
  }
}

TEST(Keymap, MapsEightyTwoKeysToTheirCodes) {
  std::set<uint32_t> codes;
  for (uint32_t code : keymap)
    if (code != 0) codes.insert(code);
  // 82 distinct codes with minimum 1 and maximum 82 leave no gap, and the count of 82 mapped
  // scancodes below then rules out two keys sharing a code.
  EXPECT_EQ(codes.size(), 82u);
  EXPECT_EQ(*codes.begin(), 1u);
  EXPECT_EQ(*codes.rbegin(), 82u);
  int mapped = 0;
  for (uint32_t code : keymap) mapped += code != 0;
  EXPECT_EQ(mapped, 82);

  const std::pair<int, uint32_t> spots[] = {
      {SDL_SCANCODE_ESCAPE, 1},  {SDL_SCANCODE_F12, 13},       {SDL_SCANCODE_GRAVE, 14},
      {SDL_SCANCODE_1, 15},      {SDL_SCANCODE_0, 24},         {SDL_SCANCODE_TAB, 28},
      {SDL_SCANCODE_Q, 29},      {SDL_SCANCODE_P, 38},         {SDL_SCANCODE_BACKSLASH, 41},
      {SDL_SCANCODE_CAPSLOCK, 42}, {SDL_SCANCODE_A, 43},       {SDL_SCANCODE_L, 51},
      {SDL_SCANCODE_RETURN, 54}, {SDL_SCANCODE_LSHIFT, 55},    {SDL_SCANCODE_Z, 56},
      {SDL_SCANCODE_M, 62},      {SDL_SCANCODE_SLASH, 65},     {SDL_SCANCODE_RSHIFT, 66},
      {SDL_SCANCODE_LCTRL, 67},  {SDL_SCANCODE_APPLICATION, 68}, {SDL_SCANCODE_SPACE, 70},
      {SDL_SCANCODE_RCTRL, 72},  {SDL_SCANCODE_UP, 73},        {SDL_SCANCODE_RIGHT, 76},
      {SDL_SCANCODE_INSERT, 77}, {SDL_SCANCODE_DELETE, 78},    {SDL_SCANCODE_PAGEDOWN, 82},
      {SDL_SCANCODE_NONUSHASH, 0}, {SDL_SCANCODE_KP_ENTER, 0}, {SDL_SCANCODE_LGUI, 0},
      {SDL_SCANCODE_RGUI, 0},
  };
  for (auto [scancode, code] : spots) EXPECT_EQ(keymap[scancode], code) << scancode;
}

const std::string KEYBOARD = "src/device/keyboard.cpp";
const std::string I8042_HANDLER = "void i8042_data_io_handler(unsigned short, int, bool)";

TEST_F(DevicesDeathTest, KeyboardAcceptsOnlyReadsOfItsDataPort) {
  EXPECT_EXIT(pio_write_common<4>(0x60, 1), testing::ExitedWithCode(1),
              assertion_re(KEYBOARD, I8042_HANDLER, "!is_write"));
  // Wrong in both address and direction, yet the expected report is the one on direction: that
  // check comes first. The read of 0x61 passes it and stops at the address.
  EXPECT_EXIT(pio_write_common<2>(0x62, 1), testing::ExitedWithCode(1),
              assertion_re(KEYBOARD, I8042_HANDLER, "!is_write"));
  EXPECT_EXIT(pio_read_common<1>(0x61), testing::ExitedWithCode(1),
              assertion_re(KEYBOARD, I8042_HANDLER, "addr == I8042_DATA_PORT"));
}

TEST_F(DevicesDeathTest, The1024thPendingKeyOverflowsTheQueue) {
  // The marker line shows that the first 1023 keys were accepted and only the next one stopped the
  // program. The queue fills in the child process alone, so later tests still find the parent's
  // empty.
  EXPECT_EXIT(
      {
        for (int i = 0; i < KEY_QUEUE_LEN - 1; i++) send_key(SDL_SCANCODE_A, true);
        std::fprintf(stderr, "1023 queued\n");
        send_key(SDL_SCANCODE_B, true);
      },
      testing::ExitedWithCode(1),
      "1023 queued\n\33\\[1;31mkey queue overflow!\33\\[0m\n[^\n]*" +
          assertion_re(KEYBOARD, "void send_key(unsigned char, bool)", "key_r != key_f"));
}

TEST_F(DevicesDeathTest, SerialDataPortAcceptsOnlyWrites) {
  EXPECT_EXIT(pio_read_common<1>(0x3f8), testing::ExitedWithCode(1),
              assertion_re("src/device/serial.cpp",
                           "void serial_ch_io_handler(unsigned short, int, bool)", "is_write"));
}

} // namespace
