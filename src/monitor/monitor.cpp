// Start-up: options, the register self-test, the guest image, the
// initialisers of every subsystem in order, and the welcome lines.
#include "monitor/monitor.h"

#include "cpu/model.h"
#include "cpu/reg.h"
#include "device/device.h"
#include "difftest.h"
#include "memory/memory.h"
#include "monitor/elf.h"
#include "monitor/expr.h"
#include "monitor/gdb.h"
#include "monitor/output.h"
#include "monitor/termination.h"
#include "monitor/watchpoint.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// Largest image that fits in guest memory above the load address.
constexpr long IMAGE_MAX = PMEM_SIZE - IMAGE_BASE;

static int is_batch_mode = 0;
static char *img_file = nullptr;
static char *diff_so_file = nullptr;
// The word of -m, if given.
static const char *model_word = nullptr;
// Where the guest starts: the load address, or where an ELF image's entry lies.
static uint32_t image_entry = IMAGE_BASE;

// Built-in image: stores through a ModR/M displacement and a SIB form, then
// the good trap.
static const uint8_t img[] = {
    0xb8, 0x34, 0x12, 0x00, 0x00,                         // mov eax, 0x1234
    0xb9, 0x27, 0x00, 0x10, 0x00,                         // mov ecx, 0x100027
    0x89, 0x01,                                           // mov [ecx], eax
    0x66, 0xc7, 0x41, 0x04, 0x01, 0x00,                   // mov word [ecx+4], 1
    0xbb, 0x02, 0x00, 0x00, 0x00,                         // mov ebx, 2
    0x66, 0xc7, 0x84, 0x99, 0x00, 0xe0, 0xff, 0xff, 0x01, 0x00, // mov word [ecx+ebx*4-0x2000], 1
    0xb8, 0x00, 0x00, 0x00, 0x00,                         // mov eax, 0
    0xd6,                                                 // trap
};
static_assert(sizeof(img) == 39, "the built-in image is 39 bytes");

static void welcome() {
  std::printf("\33[1;34m[%s,%d,%s] Debug: \33[1;32m%s\33[0m\33[0m\n", __FILE__, __LINE__,
              __func__, "OFF");
  std::fflush(stdout);
  Log("Build time: %s, %s", __TIME__, __DATE__);
  std::printf("Welcome to QUIX!\n");
  std::printf("For help, type \"help\"\n");
}

// A decimal port number; 0 lets the system pick a free one.
static int parse_gdb_port(const char *text) {
  char *end;
  errno = 0;
  long port = std::strtol(text, &end, 10);
  bool ok = *text >= '0' && *text <= '9' && *end == '\0' && errno == 0 && port <= 65535;
  Assert(ok, "Invalid gdb port '%s': a number from 0 to 65535 is expected", text);
  return (int)port;
}

// -m: a known model, and the same one if given twice.
static void parse_model(const char *word) {
  Model model;
  Assert(model_by_name(word, &model), "Unknown machine model '%s': the models are q86 and i386",
         word);
  Assert(model_word == nullptr || std::strcmp(model_word, word) == 0,
         "Two machine models are given: '%s' and '%s'", model_word, word);
  model_word = word;
  cpu_model = model;
}

static const char OPTIONS[] = "-bl:d:g:m:q";

// Whether -q is given, found as parse_args will find it, before anything is
// printed: under -q even the first line goes to standard error.
static bool quiet_requested(int argc, char *argv[]) {
  bool quiet = false;
  opterr = 0;
  for (int o; (o = getopt(argc, argv, OPTIONS)) != -1;)
    if (o == 'q') quiet = true;
  opterr = 1;
  optind = 0; // parse_args starts again from the first word
  return quiet;
}

static void parse_args(int argc, char *argv[]) {
  int o;
  while ((o = getopt(argc, argv, OPTIONS)) != -1) {
    switch (o) {
    case 'b': is_batch_mode = 1; break;
    case 'q': break; // taken by quiet_requested
    case 'l': break; // accepted; no log file is written
    case 'd': diff_so_file = optarg; break;
    case 'g': gdb_port = parse_gdb_port(optarg); break;
    case 'm': parse_model(optarg); break;
    case 1:
      if (img_file != nullptr) Log("too much argument '%s', ignored", optarg);
      else img_file = optarg;
      break;
    default: panic("Usage: %s [-b] [-l log_file] [img_file]", argv[0]);
    }
  }
}

// The model an ELF image was built for runs it unless -m names another.
static void apply_model_note(FILE *fp, long size) {
  char word[ELF_MODEL_NOTE_MAX];
  if (!elf_model_note(fp, size, word)) return;
  Model model;
  Assert(model_by_name(word, &model),
         "The image '%s' names the unknown machine model '%s': the models are q86 and i386",
         img_file, word);
  if (model_word == nullptr) {
    cpu_model = model;
  } else if (model != cpu_model) {
    std::fflush(stdout);
    std::fprintf(stderr, "quix: warning: '%s' was built for the %s model; it runs as %s (-m)\n",
                 img_file, word, model_name(cpu_model));
  }
}

static long load_default_img() {
  Log("No image is given. Use the default build-in image.");
  std::memcpy(pmem + IMAGE_BASE, img, sizeof(img));
  difftest_loaded(IMAGE_BASE, sizeof(img));
  return sizeof(img);
}

static long load_img() {
  if (img_file == nullptr) return load_default_img();

  struct stat st;
  // Opening a FIFO would wait until some process writes to it; like a
  // pipe, it could not be measured anyway.
  bool is_fifo = stat(img_file, &st) == 0 && S_ISFIFO(st.st_mode);
  FILE *fp = is_fifo ? nullptr : std::fopen(img_file, "rb");
  if (fp != nullptr && (fstat(fileno(fp), &st) != 0 || S_ISDIR(st.st_mode))) {
    // A directory opens for reading on Linux but holds no image.
    std::fclose(fp);
    fp = nullptr;
  }
  Assert(fp, "Can not open '%s'", img_file);

  Log("The image is %s", img_file);

  std::fseek(fp, 0, SEEK_END);
  long size = std::ftell(fp);
  std::fseek(fp, 0, SEEK_SET);
  if (is_elf_image(fp)) {
    image_entry = load_elf_image(fp, img_file, size);
    apply_model_note(fp, size);
    std::fclose(fp);
    return size;
  }
  // Never read past the end of guest memory.
  Assert(size <= IMAGE_MAX, "The image '%s' is %ld bytes; at most %ld bytes fit in guest memory",
         img_file, size, IMAGE_MAX);

  size_t ret = size < 0 ? 0 : std::fread(pmem + IMAGE_BASE, size, 1, fp);
  quix_assert(ret == 1);
  difftest_loaded(IMAGE_BASE, (uint32_t)size);

  std::fclose(fp);
  return size;
}

int init_monitor(int argc, char *argv[]) {
  init_termination();
  output_init(quiet_requested(argc, argv));
  xcpu_bootstrap_report();
  parse_args(argc, argv);
  reg_test();
  long img_size = load_img();
  cpu.eip = image_entry;
  init_regex();
  init_wp_pool();
  init_device();
  init_difftest(diff_so_file, img_size);
  welcome();
  return is_batch_mode;
}
