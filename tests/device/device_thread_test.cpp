// The clock, the device thread and the display together, in this process:
// SDL's dummy video driver stands in for a window system. Run under
// ThreadSanitizer too (label threaded).
#include "assertion.h"
#include "device/device.h"
#include "device/mmio.h"
#include "device/port-io.h"
#include "memory/memory.h"
#include "monitor/monitor.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Ticks come with user CPU time, so waiting means spinning.
template <class Pred> bool spin_until(Pred pred, double seconds = 20) {
  auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  volatile uint64_t sink = 0;
  while (!pred()) {
    if (Clock::now() > deadline) return false;
    for (int i = 0; i < 10000; i++) sink = sink + i;
  }
  return true;
}

void start_devices() {
  static const bool started = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    init_device();
    return true;
  }();
  (void)started;
}

bool display_up() { return pio_read_common<4>(SCREEN_PORT) != 0; }

void push_key(uint32_t type, int scancode, int repeat = 0) {
  SDL_Event event{};
  event.type = type;
  event.key.keysym.scancode = (SDL_Scancode)scancode;
  event.key.repeat = repeat;
  ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

// Reads the keyboard port until `count` keys came or the time is up.
std::vector<uint32_t> read_keys(size_t count, double seconds = 10) {
  std::vector<uint32_t> keys;
  spin_until([&] {
    uint32_t key = pio_read_common<4>(I8042_DATA_PORT);
    if (key) keys.push_back(key);
    return keys.size() >= count;
  }, seconds);
  return keys;
}

class DeviceThread : public testing::Test {
protected:
  void SetUp() override {
    start_devices();
    ASSERT_TRUE(spin_until(display_up)) << "the first refresh never came";
    quix_state.store(RUNNING);
  }
  void TearDown() override { quix_state.store(STOP); }
};

TEST_F(DeviceThread, FirstRefreshMapsThePortAndTheFrameBuffer) {
  EXPECT_EQ(pio_read_common<4>(SCREEN_PORT), 0x0190012Cu);
  EXPECT_EQ(is_mmio(VMEM_ADDR), 0);
  EXPECT_EQ(is_mmio(VMEM_ADDR + VMEM_SIZE - 1), 0);
  EXPECT_EQ(is_mmio(VMEM_ADDR + VMEM_SIZE), -1);
}

TEST_F(DeviceThread, HostKeyEventsBecomeKeyCodes) {
  push_key(SDL_KEYDOWN, SDL_SCANCODE_A);
  push_key(SDL_KEYDOWN, SDL_SCANCODE_A, 1); // auto-repeat
  push_key(SDL_KEYDOWN, 260);               // a media key: not the A of 260 & 0xff
  push_key(SDL_KEYDOWN, SDL_SCANCODE_KP_5);
  push_key(SDL_KEYUP, SDL_SCANCODE_A);
  push_key(SDL_KEYDOWN, SDL_SCANCODE_SPACE);
  std::vector<uint32_t> keys = read_keys(3);
  EXPECT_EQ(keys, (std::vector<uint32_t>{0x802b, 0x2b, 0x8046}));
  EXPECT_TRUE(read_keys(1, 0.3).empty());
}

TEST_F(DeviceThread, ConsoleDiscardDropsPendingEvents) {
  quix_state.store(STOP);
  push_key(SDL_KEYDOWN, SDL_SCANCODE_B);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);
  sdl_clear_event_queue();
  quix_state.store(RUNNING);
  push_key(SDL_KEYDOWN, SDL_SCANCODE_C);
  // Only the key pushed after the discard arrives, and the close is gone.
  EXPECT_EQ(read_keys(1), std::vector<uint32_t>{0x803a});
  EXPECT_TRUE(read_keys(1, 0.3).empty());
}

TEST_F(DeviceThread, GuestStoresAndRefreshesDoNotRace) {
  // The emulator thread's side: frame-buffer stores and reads through the bus
  // while the device thread copies the frame on every second tick.
  auto end = Clock::now() + std::chrono::milliseconds(500);
  uint32_t round = 0;
  while (Clock::now() < end) {
    for (uint32_t a = VMEM_ADDR; a < VMEM_ADDR + 480000; a += 4 * 97) vaddr_write(a, round, 4);
    ASSERT_EQ(vaddr_read(VMEM_ADDR, 4), round);
    round++;
  }
  EXPECT_GT(round, 1u);
}

TEST_F(DeviceThread, KeysQueuedWhileTheGuestReads) {
  // The producer is the device thread itself; the test pushes host events in
  // bursts that stay below the queue's capacity.
  constexpr int BURSTS = 20, BURST = 200;
  std::vector<uint32_t> expected, got;
  for (int b = 0; b < BURSTS; b++) {
    for (int i = 0; i < BURST; i++) {
      int scancode = SDL_SCANCODE_A + (b * BURST + i) % 26;
      push_key(i % 2 ? SDL_KEYUP : SDL_KEYDOWN, scancode);
      expected.push_back(keymap[scancode] | (i % 2 ? 0 : 0x8000));
    }
    std::vector<uint32_t> part = read_keys(BURST);
    got.insert(got.end(), part.begin(), part.end());
  }
  EXPECT_EQ(got, expected);
}

TEST(DeviceThreadDeathTest, ClosingTheWindowPrintsTheStatisticAndExitsZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        dup2(2, 1); // the statistic goes to standard output
        start_devices();
        if (!spin_until(display_up)) _exit(3);
        quix_state.store(RUNNING);
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        spin_until([] { return false; }, 20);
        _exit(4);
      },
      testing::ExitedWithCode(0), "total guest instructions = [0-9]+");
}

} // namespace
