// Differential testing in quix, whose frame buffer is a window that the
// device thread reads while the compared loop runs.
#include "compared_run.h"

#include <gtest/gtest.h>

namespace {

// In quix the frame buffer is a window the reference does not have: the
// instructions that touch it are not compared. dev_fb_probe stores to
// 0x40000 before the window exists and reads the window's zero after; a
// reference would read its own store back.
TEST(Compared, InstructionsOnTheFrameBufferWindowAreSkipped) {
  for (const char *reference : references)
    for (const char *image : {"dev_fb_probe", "dev_fb_stress"}) {
      RunResult r = run_compared(QUIX_PATH, reference, image);
      std::string out = strip_ansi(r.out);
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_FALSE(has(out, "registers differ")) << image << " " << reference << "\n" << out;
      EXPECT_TRUE(has(out, "quix: HIT GOOD TRAP")) << image << " " << reference << "\n" << out;
      EXPECT_FALSE(has(out, "SDL_Error")) << out;
      EXPECT_FALSE(has(r.err, "ThreadSanitizer")) << r.err;
    }
}

} // namespace
