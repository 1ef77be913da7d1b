// Start-up in this process: init_monitor places the image and points eip at
// it. It starts the device thread, so each case runs in a child process that
// reports through its exit status.
#include "cpu/reg.h"
#include "memory/memory.h"
#include "monitor/monitor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A separate copy of the expected bytes, so a change to the program's built-in image fails here
// until this table is changed too.
const uint8_t builtin_image[39] = {
    0xb8, 0x34, 0x12, 0x00, 0x00, 0xb9, 0x27, 0x00, 0x10, 0x00, 0x89, 0x01, 0x66,
    0xc7, 0x41, 0x04, 0x01, 0x00, 0xbb, 0x02, 0x00, 0x00, 0x00, 0x66, 0xc7, 0x84,
    0x99, 0x00, 0xe0, 0xff, 0xff, 0x01, 0x00, 0xb8, 0x00, 0x00, 0x00, 0x00, 0xd6,
};

// Exit statuses of the child, one per thing that can be wrong.
enum { OK = 0, BAD_BATCH_FLAG = 10, BAD_BYTES, BYTES_AFTER_IMAGE, BAD_EIP, FLAG_SET, ZERO_BEFORE };

[[noreturn]] void start_and_check(std::vector<std::string> args, const std::vector<uint8_t> &image,
                                  int want_batch) {
  // The pointers refer to the strings in args, which therefore must not be resized or destroyed
  // while argv is in use. The closing null follows the convention for main's argument array.
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (!std::freopen("/dev/null", "w", stdout)) _exit(3);

  int batch = init_monitor((int)args.size(), argv.data());
  if (batch != want_batch) _exit(BAD_BATCH_FLAG);
  if (std::memcmp(pmem + IMAGE_BASE, image.data(), image.size()) != 0) _exit(BAD_BYTES);
  // The bytes next to the image on both sides must still be zero, which catches a copy that is too
  // long or starts too early.
  if (pmem[IMAGE_BASE + image.size()] != 0) _exit(BYTES_AFTER_IMAGE);
  if (pmem[IMAGE_BASE - 1] != 0) _exit(ZERO_BEFORE);
  if (cpu.eip != 0x100000) _exit(BAD_EIP);
  if (cpu_eflags::get<EFLAGS_CF>() || cpu_eflags::get<EFLAGS_ZF>() ||
      cpu_eflags::get<EFLAGS_SF>() || cpu_eflags::get<EFLAGS_OF>() ||
      cpu_eflags::get<EFLAGS_DF>())
    _exit(FLAG_SET);
  // Leaves at once, without running exit handlers or static destructors while the device thread
  // may still be active.
  _exit(OK);
}

TEST(StartUpDeathTest, BuiltInImageAtTheImageBase) {
  std::vector<uint8_t> image(builtin_image, builtin_image + sizeof builtin_image);
  EXPECT_EXIT(start_and_check({"quix-headless"}, image, 0), testing::ExitedWithCode(OK), "");
  EXPECT_EXIT(start_and_check({"quix-headless", "-b"}, image, 1), testing::ExitedWithCode(OK), "");
}

TEST(StartUpDeathTest, ImageFileCopiedByteForByte) {
  char path[] = "/tmp/quix-image-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // 4099 is 4096 + 3, so the size is no multiple of a page or a word and a copy in whole blocks
  // would show.
  std::vector<uint8_t> image(4099);
  // The values run 1, 8, 15 and so on, and repeat only after 256 bytes, so most misplaced copies
  // differ from the original.
  for (size_t i = 0; i < image.size(); i++) image[i] = (uint8_t)(i * 7 + 1);
  ASSERT_EQ(write(fd, image.data(), image.size()), (ssize_t)image.size());
  close(fd);
  // The option after the path must still take effect, and log.txt must be taken as the argument of
  // -l, not as the image.
  EXPECT_EXIT(start_and_check({"quix-headless", "-l", "log.txt", path, "-b"}, image, 1),
              testing::ExitedWithCode(OK), "");
  unlink(path);
}

} // namespace
