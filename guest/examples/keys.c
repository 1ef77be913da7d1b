/* Prints every key value read from the keyboard port, press or release;
   releasing Escape ends the program. */
#include <quix.h>

#define KEY_ESCAPE 1

int main(void) {
  quix_puts("keys: ready\n");
  for (;;) {
    uint32_t key = inl(KBD_DATA_PORT);
    if (key == 0) continue;
    quix_puts("key ");
    quix_put_hex(key);
    quix_puts((key & KEY_PRESSED) ? " down\n" : " up\n");
    if (key == KEY_ESCAPE) return 0;
  }
}
