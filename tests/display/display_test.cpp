// The real window: quix on a private X server, looked at with screenshots and
// driven with synthetic key presses and a window-manager close.
#include "run_program.h"
#include "x11_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Session {
  Xvfb x;
  std::unique_ptr<Background> quix;
  unsigned long window = 0;

  // Starts quix with `guest` in batch mode, or at the console with `c` as
  // its first command, and waits for its window.
  bool start(const std::string &guest, const std::string &ready, bool batch = true) {
    if (!x.ok()) return false;
    std::vector<std::string> argv{QUIX_PATH, guest_image(guest)};
    if (batch) argv.insert(argv.begin() + 1, "-b");
    quix = std::make_unique<Background>(
        argv, std::map<std::string, std::string>{{"DISPLAY", x.display()}});
    if (!batch) quix->send("c\n");
    if (!quix->wait_for_output(ready)) return false;
    // At the console readline has set a UTF-8 locale, and SDL then writes
    // the title as UTF8_STRING, which xdotool's search by name does not
    // read; the class is the same either way.
    window = batch ? find_window(x.display(), "QUIX") : find_window_by_class(x.display(), "quix");
    return window != 0;
  }
  void keys(const std::string &xdotool_args) {
    x_command(x.display(), "xdotool windowfocus --sync " + std::to_string(window) + " " + xdotool_args);
  }
  void close() {
    int status = -1;
    x_command(x.display(), std::string(X11_CLOSE_WINDOW_PATH) + " " + std::to_string(window), &status);
    EXPECT_EQ(status, 0);
  }
  // Screenshots until `pred` holds for one (the screen follows the guest at
  // the next refresh).
  template <class Pred> Image capture_until(Pred pred, double seconds = 10) {
    auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    Image image;
    do {
      image = capture_window(x.display(), window);
      if (image.width == 800 && image.height == 600 && pred(image)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < deadline);
    return image;
  }
  std::string out() const { return strip_ansi(quix->out()); }
};

// A guest pixel covers 2 x 2 window pixels.
uint32_t guest_pixel(const Image &image, int x, int y) {
  uint32_t c = image.at(2 * x, 2 * y);
  for (int dy = 0; dy < 2; dy++)
    for (int dx = 0; dx < 2; dx++)
      if (image.at(2 * x + dx, 2 * y + dy) != c) return 0xdeadbeef;
  return c;
}

// The picture of the draw example: bars, corner pixels, black border rows.
const uint32_t BARS[8] = {0xffffff, 0xffff00, 0x00ffff, 0x00ff00,
                          0xff00ff, 0xff0000, 0x0000ff, 0x404040};
constexpr uint32_t GREY = 0x808080;

TEST(Display, DrawnPictureFillsTheWindowAndFollowsTheArrowKeys) {
  Session s;
  ASSERT_TRUE(s.x.ok()) << "Xvfb did not start";
  ASSERT_TRUE(s.start("draw", "draw: ready")) << s.out() << s.quix->err();

  Image image = s.capture_until([](const Image &i) { return guest_pixel(i, 200, 150) == GREY; });
  ASSERT_EQ(image.width, 800) << s.out() << s.quix->err();
  ASSERT_EQ(image.height, 600);
  EXPECT_EQ(guest_pixel(image, 0, 0), 0xff0000u);
  EXPECT_EQ(guest_pixel(image, 399, 0), 0x00ff00u);
  EXPECT_EQ(guest_pixel(image, 0, 299), 0x0000ffu);
  EXPECT_EQ(guest_pixel(image, 399, 299), 0xffffffu);
  EXPECT_EQ(guest_pixel(image, 1, 0), 0u);
  EXPECT_EQ(guest_pixel(image, 200, 10), 0u);
  for (int bar = 0; bar < 8; bar++) {
    EXPECT_EQ(guest_pixel(image, bar * 50, 20), BARS[bar]) << bar;
    EXPECT_EQ(guest_pixel(image, bar * 50 + 49, 279), BARS[bar]) << bar;
  }
  EXPECT_EQ(guest_pixel(image, 190, 140), GREY);
  EXPECT_EQ(guest_pixel(image, 209, 159), GREY);
  EXPECT_EQ(guest_pixel(image, 210, 159), BARS[4]);

  s.keys("key Right");
  ASSERT_TRUE(s.quix->wait_for_output("draw: square at 200,140")) << s.out();
  image = s.capture_until([](const Image &i) { return guest_pixel(i, 219, 150) == GREY; });
  EXPECT_EQ(guest_pixel(image, 219, 150), GREY);
  EXPECT_EQ(guest_pixel(image, 195, 150), BARS[3]);

  s.keys("key Escape");
  EXPECT_EQ(s.quix->wait_exit(), 0) << s.quix->err();
  EXPECT_NE(s.out().find("quix: HIT GOOD TRAP"), std::string::npos) << s.out();
}

TEST(Display, KeysReachTheGuestAsPressAndRelease) {
  Session s;
  ASSERT_TRUE(s.x.ok()) << "Xvfb did not start";
  ASSERT_TRUE(s.start("keys", "keys: ready")) << s.out() << s.quix->err();
  // Wait for the window to be mapped and shown before typing into it.
  s.capture_until([](const Image &) { return true; });
  // A keypad key is not on the machine; Left is held long enough to repeat.
  s.keys("key a KP_1 keydown Left sleep 1 keyup Left key F12");
  ASSERT_TRUE(s.quix->wait_for_output("key 0x0000000d up")) << s.out();
  s.keys("key Escape");
  EXPECT_EQ(s.quix->wait_exit(), 0) << s.quix->err();
  std::string keys;
  std::string out = s.out();
  for (size_t p = out.find("key "); p != std::string::npos; p = out.find("key ", p + 1))
    keys += out.substr(p, out.find('\n', p) - p) + "\n";
  EXPECT_EQ(keys, "key 0x0000802b down\n"
                  "key 0x0000002b up\n"
                  "key 0x0000804b down\n"
                  "key 0x0000004b up\n"
                  "key 0x0000800d down\n"
                  "key 0x0000000d up\n"
                  "key 0x00008001 down\n"
                  "key 0x00000001 up\n");
}

TEST(Display, ClosingTheWindowPrintsTheStatisticAndExitsZero) {
  Session s;
  ASSERT_TRUE(s.x.ok()) << "Xvfb did not start";
  ASSERT_TRUE(s.start("keys", "keys: ready")) << s.out() << s.quix->err();
  s.capture_until([](const Image &) { return true; });
  s.close();
  EXPECT_EQ(s.quix->wait_exit(), 0) << s.quix->err();
  std::string out = s.out();
  EXPECT_NE(out.find("total guest instructions = "), std::string::npos) << out;
  EXPECT_EQ(out.find("HIT"), std::string::npos) << out;
  EXPECT_EQ(s.quix->err(), "");
}

// The console reads the frame buffer through its window (guest memory
// under it stays zero), and a read outside guest memory is the command's
// error in this build too.
TEST(Display, ConsoleReadsTheFrameBufferWindow) {
  Session s;
  ASSERT_TRUE(s.x.ok()) << "Xvfb did not start";
  ASSERT_TRUE(s.start("draw", "draw: ready", false)) << s.out() << s.quix->err();
  s.capture_until([](const Image &i) { return guest_pixel(i, 0, 0) == 0xff0000; });
  s.keys("key Escape");
  ASSERT_TRUE(s.quix->wait_for_output("HIT GOOD TRAP")) << s.out();
  s.quix->send("p *0x40000\nx 8 0x40000\np *0x8000000\nx 8 0x7fffffc\nq\n");
  EXPECT_EQ(s.quix->wait_exit(), 0) << s.quix->err();
  std::string out = s.out();
  for (const char *expected :
       {"p *0x40000\n$ = 16711680 = 0xff0000\n", "\n0x00040000: 00ff0000 00000000 \n",
        "p *0x8000000\nException caught: address 0x08000000 is outside guest memory\n"})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << "\n" << out;
  // The top word holds what the guest's stack left there.
  EXPECT_TRUE(std::regex_search(out, std::regex("x 8 0x7fffffc\n\n0x07fffffc: [0-9a-f]{8} \n"
                                                "Exception caught: address 0x08000000 is "
                                                "outside guest memory\n")))
      << out;
}

} // namespace
