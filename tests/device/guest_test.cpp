// The devices as guest programs see them, through both programs.
#include "run_program.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

// Runs small guest programs under the headless and the display builds of the emulator and judges
// them by exit code and printed text. Most tests go through run_guest, which starts the program
// with -b and a 60 second limit; the environment chooses SDL's video driver, either the dummy one
// or a name that makes video fail. The guests check device behaviour themselves and print values,
// which the tests then match.
RunResult run_guest(const std::string &program, const std::string &guest,
                    std::map<std::string, std::string> env = {}) {
  RunOptions options;
  options.timeout_seconds = 60;
  options.env = std::move(env);
  return run_program({program, "-b", guest_image(guest)}, options);
}

bool has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

TEST(GuestDevices, HelloGoesOutOverTheSerialPort) {
  RunResult r = run_guest(QUIX_HEADLESS_PATH, "hello");
  EXPECT_EQ(r.exit_code, 0);
  std::string out = strip_ansi(r.out);
  // The leading line feed and the unbroken pattern require the greeting to fill a whole line with
  // the trap message directly after it.
  EXPECT_TRUE(has(out, "\nHello, QUIX!\nquix: HIT GOOD TRAP")) << out;
}

TEST(GuestDevices, PortsBehaveThroughInAndOut) {
  RunResult r = run_guest(QUIX_HEADLESS_PATH, "dev_ports");
  std::string out = strip_ansi(r.out);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(has(out, "quix: HIT GOOD TRAP")) << out;
  EXPECT_FALSE(has(out, "FAIL")) << out;
  // Nothing printed by the 2-byte write at the serial port.
  EXPECT_FALSE(has(out, "AB")) << out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("rtc ([0-9]+) ([0-9]+)"))) << out;
  // The guest stops polling once 50 ms have passed or after a fixed number of spins, so a
  // difference of at least 50 shows that the clock ended the loop.
  EXPECT_GE(std::stoul(m[2]) - std::stoul(m[1]), 50u);
}

TEST(GuestDevices, UnacceptedPortAccessesStop) {
  struct Case {
    const char *guest, *report;
  } cases[] = {
      {"dev_serial_read", "src/device/serial.cpp:[0-9]+: void serial_ch_io_handler\\(unsigned "
                          "short, int, bool\\): Assertion `is_write' failed\\."},
      {"dev_kbd_write", "src/device/keyboard.cpp:[0-9]+: void i8042_data_io_handler\\(unsigned "
                        "short, int, bool\\): Assertion `!is_write' failed\\."},
  };
  for (const Case &c : cases) {
    RunResult r = run_guest(QUIX_HEADLESS_PATH, c.guest);
    EXPECT_EQ(r.exit_code, 1) << c.guest;
    EXPECT_TRUE(std::regex_search(r.err, std::regex(c.report))) << c.guest << ": " << r.err;
    // Standard output is flushed before the report.
    EXPECT_TRUE(has(r.out, "before\n")) << c.guest;
  }
}

TEST(GuestDevices, HeadlessHasNoScreenPortAndNoFrameBufferWindow) {
  RunResult r = run_guest(QUIX_HEADLESS_PATH, "dev_fb_probe");
  // The guest waits up to a second for a screen size and here still prints 0. The last number is
  // byte 5 of the buffer after 0x11223344 is stored at offset 4: little-endian, so 0x33.
  EXPECT_EQ(r.exit_code, 0);
  // The early store stays readable: 0x40000 is plain memory.
  EXPECT_TRUE(has(r.out, "screen 0x00000000 early 0xdeadbeef 0x00000033")) << r.out;
}

TEST(GuestDevices, DisplayMapsTheFrameBufferOverGuestMemory) {
  // The port's halves are 0x0190 = 400 and 0x012c = 300. Whether the guest's first look comes
  // before the display is up depends on timing, so both words are accepted; the buffer reads zero
  // either way.
  RunResult r = run_guest(QUIX_PATH, "dev_fb_probe", {{"SDL_VIDEODRIVER", "dummy"}});
  EXPECT_EQ(r.exit_code, 0);
  // An early store went to guest memory; the window reads the frame buffer's
  // zero instead.
  EXPECT_TRUE(std::regex_search(r.out, std::regex("screen 0x0190012c (early|late) 0x00000000 "
                                                  "0x00000033")))
      << r.out;
  EXPECT_FALSE(has(r.out, "SDL_Error")) << r.out;
}

TEST(GuestDevices, WithoutVideoTheScreenIsRegisteredOnceAndTheRunGoesOn) {
  // This guest returns 1 if the screen port stays zero for 5 seconds, so exit code 0 also shows
  // that the port is registered although video failed.
  RunResult r = run_guest(QUIX_PATH, "dev_fb_stress", {{"SDL_VIDEODRIVER", "nonexistent"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string out = strip_ansi(r.out);
  EXPECT_TRUE(has(out, "quix: HIT GOOD TRAP")) << out;
  // SDL_Init and the window creation report once; later refreshes are quiet.
  std::regex error_line("SDL_Error: ret= -1 , GETERR= [^\n]*\n");
  auto n = std::distance(std::sregex_iterator(out.begin(), out.end(), error_line),
                         std::sregex_iterator());
  EXPECT_EQ(n, 2) << out;
}

TEST(GuestDevices, ConsoleStaysUsableWithoutVideo) {
  RunOptions options;
  options.env = {{"SDL_VIDEODRIVER", "nonexistent"}};
  // Started without -b, the program takes these console commands: the guest runs to its end, then
  // an expression is evaluated, then the console quits. The 42 thus proves that the console
  // survived the run.
  options.input = "c\np 6*7\nq\n";
  RunResult r = run_program({QUIX_PATH, guest_image("dev_fb_stress")}, options);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string out = strip_ansi(r.out);
  EXPECT_TRUE(has(out, "quix: HIT GOOD TRAP")) << out;
  EXPECT_TRUE(has(out, "= 42 = 0x2a")) << out;
}

TEST(GuestDevices, DrawingWhileTheDeviceThreadRefreshes) {
  RunResult r = run_guest(QUIX_PATH, "dev_fb_stress", {{"SDL_VIDEODRIVER", "dummy"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string out = strip_ansi(r.out);
  EXPECT_TRUE(has(out, "quix: HIT GOOD TRAP")) << out;
  // At least one full pass over the buffer must have finished within the guest's second of
  // drawing.
  EXPECT_TRUE(std::regex_search(out, std::regex("frames [1-9][0-9]*"))) << out;
  // Only a build with ThreadSanitizer can print such a report; in other builds this check holds
  // trivially.
  EXPECT_FALSE(has(r.err, "ThreadSanitizer")) << r.err;
}

} // namespace
