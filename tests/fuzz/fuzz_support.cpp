/*
 * Turns the emulator's fatal stops into a C++ exception, sorts them into stops that guest input
 * may cause and internal errors, and puts the machine back to its start state between inputs. The
 * exception is empty, so the details travel through quix_last_fatal, which the classifiers and the
 * finding report read afterwards. They must therefore run before the next reset, which clears it.
 */
#include "fuzz_support.h"

#include "cpu/decode.h"
#include "cpu/reg.h"
#include "device/device.h"
#include "memory/memory.h"
#include "monitor/monitor.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

[[noreturn]] static void throw_fatal_stop() { throw FatalStop{}; }

void fuzz_install_fatal_hook() { quix_fatal_hook = throw_fatal_stop; }

// Compares the text, not the pointers; a null on either side matches nothing, so a report with
// null fields fits no entry.
static bool same(const char *a, const char *b) { return a && b && std::strcmp(a, b) == 0; }

bool fatal_is_out_of_bound() {
  return same(quix_last_fatal.file, "src/memory/memory.cpp") &&
         same(quix_last_fatal.cond, "addr < (128 * 1024 * 1024)");
}

bool fatal_is_guest_stop() {
  const QuixFatalReport &f = quix_last_fatal;
  if (fatal_is_out_of_bound()) return true;
  // Stubs and the missing parity flag are panics: condition "0" plus a text.
  if (same(f.cond, "0") && (same(f.format, "please implement me") ||
                            same(f.format, "q86 does not have PF")))
    return true;
  // File and condition must both match exactly, so rewording one of these assertions or moving its
  // file makes the stop count as a finding until the entry follows.
  static const struct {
    const char *file;
    const char *cond;
  } guest_stops[] = {
      {"src/cpu/decode/decode.cpp", "op->width == 1 || op->width == 4"},
      {"src/device/io/port-io.cpp", "addr + Bytes - 1 < PORT_IO_SPACE_MAX"},
      {"src/device/serial.cpp", "is_write"},
      {"src/device/serial.cpp", "len == 1"},
      {"src/device/keyboard.cpp", "!is_write"},
      {"src/device/keyboard.cpp", "addr == I8042_DATA_PORT"},
  };
  for (const auto &stop : guest_stops)
    if (same(f.file, stop.file) && same(f.cond, stop.cond)) return true;
  return false;
}

void fuzz_finding(const char *format, ...) {
  // abort need not flush stdio buffers, so output still held for stdout is written first.
  std::fflush(stdout);
  std::va_list ap;
  va_start(ap, format);
  std::vfprintf(stderr, format, ap);
  va_end(ap);
  std::fputc('\n', stderr);
  if (quix_last_fatal.cond)
    std::fprintf(stderr, "last fatal stop: %s:%u %s: `%s'\n", quix_last_fatal.file,
                 quix_last_fatal.line, quix_last_fatal.function, quix_last_fatal.cond);
  std::abort();
}

static void zero_guest_memory() {
  // pmem lives in .bss: whole pages inside it are anonymous, and releasing
  // them makes them read as zero again without touching the untouched ones.
  uintptr_t begin = (uintptr_t)pmem, end = begin + PMEM_SIZE;
  uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
  // Rounds begin up and end down to page boundaries: with 4096-byte pages a begin of 0x5010 gives
  // 0x6000, and the first memset clears the 0xff0 bytes before it.
  uintptr_t inner_begin = (begin + page - 1) & ~(page - 1), inner_end = end & ~(page - 1);
  std::memset(pmem, 0, inner_begin - begin);
  std::memset((void *)inner_end, 0, end - inner_end);
  // If the call fails, the whole pages are cleared by hand, so they read as zero either way.
  if (madvise((void *)inner_begin, inner_end - inner_begin, MADV_DONTNEED) != 0)
    std::memset((void *)inner_begin, 0, inner_end - inner_begin);
}

void fuzz_reset_machine() {
  std::memset(&cpu, 0, sizeof(cpu));
  cpu.eip = IMAGE_BASE;
  cpu_eflags::get<EFLAGS_CF>() = false;
  cpu_eflags::get<EFLAGS_ZF>() = false;
  cpu_eflags::get<EFLAGS_SF>() = false;
  cpu_eflags::get<EFLAGS_OF>() = false;
  cpu_eflags::get<EFLAGS_DF>() = false;
  std::memset(&decoding, 0, sizeof(decoding));
  quix_state.store(STOP, std::memory_order_relaxed);
  quix_last_fatal = {};
  zero_guest_memory();
}

const uint8_t fuzz_builtin_image[39] = {
    0xb8, 0x34, 0x12, 0x00, 0x00, 0xb9, 0x27, 0x00, 0x10, 0x00, 0x89, 0x01, 0x66,
    0xc7, 0x41, 0x04, 0x01, 0x00, 0xbb, 0x02, 0x00, 0x00, 0x00, 0x66, 0xc7, 0x84,
    0x99, 0x00, 0xe0, 0xff, 0xff, 0x01, 0x00, 0xb8, 0x00, 0x00, 0x00, 0x00, 0xd6,
};

void fuzz_init_port_devices() {
  init_serial();
  init_timer();
  init_i8042();
}
