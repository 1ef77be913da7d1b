/* Draws a test picture into the frame buffer: eight coloured bars between a
   black top and bottom border, a pixel of its own colour at each corner, and
   a grey square that the arrow keys move. Releasing Escape ends it. */
#include <quix.h>

#define KEY_ESCAPE 1
#define KEY_UP     73
#define KEY_DOWN   74
#define KEY_LEFT   75
#define KEY_RIGHT  76

#define BORDER 20
#define SQUARE 20
#define STEP   10

static volatile uint32_t *const fb = (volatile uint32_t *)FB_ADDR;

static const uint32_t bars[8] = {
  0x00ffffff, 0x00ffff00, 0x0000ffff, 0x0000ff00,
  0x00ff00ff, 0x00ff0000, 0x000000ff, 0x00404040,
};

static uint32_t background(int x, int y) {
  if (x == 0 && y == 0) return 0x00ff0000;
  if (x == SCREEN_W - 1 && y == 0) return 0x0000ff00;
  if (x == 0 && y == SCREEN_H - 1) return 0x000000ff;
  if (x == SCREEN_W - 1 && y == SCREEN_H - 1) return 0x00ffffff;
  if (y < BORDER || y >= SCREEN_H - BORDER) return 0;
  return bars[x / (SCREEN_W / 8)];
}

static void fill_square(int x0, int y0, int on) {
  for (int y = y0; y < y0 + SQUARE; y++)
    for (int x = x0; x < x0 + SQUARE; x++)
      fb[y * SCREEN_W + x] = on ? 0x00808080 : background(x, y);
}

static void report(int x, int y) {
  quix_puts("draw: square at ");
  quix_put_dec(x);
  quix_putc(',');
  quix_put_dec(y);
  quix_putc('\n');
}

int main(void) {
  /* The frame buffer appears with the first screen refresh. */
  uint32_t start = quix_uptime_ms();
  while (inl(SCREEN_SIZE_PORT) == 0) {
    if (quix_uptime_ms() - start > 5000) {
      quix_puts("draw: no display\n");
      return 1;
    }
  }
  for (int y = 0; y < SCREEN_H; y++)
    for (int x = 0; x < SCREEN_W; x++) fb[y * SCREEN_W + x] = background(x, y);
  int x = (SCREEN_W - SQUARE) / 2, y = (SCREEN_H - SQUARE) / 2;
  fill_square(x, y, 1);
  quix_puts("draw: ready\n");
  report(x, y);

  for (;;) {
    uint32_t key = inl(KBD_DATA_PORT);
    if (key == KEY_ESCAPE) return 0;
    if (!(key & KEY_PRESSED)) continue;
    int nx = x, ny = y;
    switch (key & ~KEY_PRESSED) {
    case KEY_UP: ny -= STEP; break;
    case KEY_DOWN: ny += STEP; break;
    case KEY_LEFT: nx -= STEP; break;
    case KEY_RIGHT: nx += STEP; break;
    default: continue;
    }
    if (nx < 0 || ny < 0 || nx > SCREEN_W - SQUARE || ny > SCREEN_H - SQUARE) continue;
    fill_square(x, y, 0);
    x = nx;
    y = ny;
    fill_square(x, y, 1);
    report(x, y);
  }
}
