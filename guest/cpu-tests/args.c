/* main's arguments as start.S passes them: no arguments, an argv that holds
   only the null pointer, inside guest memory (reading it past the end would
   be an out-of-bound stop, not a bad trap). */
#include <quix.h>

int main(int argc, char **argv) {
  quix_check(argc == 0, "argc == 0");
  quix_check((uint32_t)argv < 0x8000000u && (uint32_t)argv >= 0x100000u, "argv inside guest memory");
  quix_check(argv[argc] == 0, "argv[argc] == 0");
  return (int)quix_failures;
}
