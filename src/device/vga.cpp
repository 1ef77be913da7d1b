// Display: a 400 x 300 ARGB frame buffer shown in an 800 x 600 window.
#include "device/device.h"

#if QUIX_DISPLAY
#include "brio/brio.h"
#include "device/mmio.h"
#include "device/port-io.h"

#include <SDL2/SDL.h>

#include <iostream>

constexpr int WINDOW_W = 800;
constexpr int WINDOW_H = 600;
constexpr int SCREEN_PITCH = SCREEN_W * 4;
constexpr uint32_t SCREEN_SIZE = (uint32_t)SCREEN_W << 16 | SCREEN_H;

// Used by the device thread only.
static SDL_Window *window;
static SDL_Renderer *renderer;
static SDL_Texture *texture;
static uint8_t *screensize_port_base;
static uint8_t *vmem;
static bool vga_initialised;
// The visible frame, copied out of the window before the upload so that SDL
// never reads bytes the guest is writing.
static uint8_t frame[SCREEN_PITCH * SCREEN_H];

static void sdl_error(int ret) {
  std::cout << "SDL_Error: ret= " << ret << " , GETERR= " << SDL_GetError() << brio::endl;
}

static void init_vga_impl() {
  // Runs once even when SDL fails: a second frame-buffer window would not fit
  // in the MMIO pool, and the guest keeps its screen either way.
  vga_initialised = true;
  // Interrupts and terminations keep their default effect instead of
  // becoming window-close events.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  int ret = SDL_Init(SDL_INIT_VIDEO);
  if (ret != 0) sdl_error(ret);
  ret = SDL_CreateWindowAndRenderer(WINDOW_W, WINDOW_H, 0, &window, &renderer);
  if (ret != 0) sdl_error(ret);
  if (window) SDL_SetWindowTitle(window, "QUIX");
  if (renderer)
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                SCREEN_W, SCREEN_H);

  screensize_port_base = static_cast<uint8_t *>(add_pio_map(SCREEN_PORT, 4, nullptr));
  vmem = static_cast<uint8_t *>(add_mmio_map(VMEM_ADDR, VMEM_SIZE, nullptr));
  // Stored after the window is published: a guest that sees the screen size
  // also finds its stores going to the frame buffer.
  pio_reg_store(screensize_port_base, SCREEN_SIZE, 4);
}

void init_vga() {}

void update_screen() {
  if (!vga_initialised) init_vga_impl();
  // Without a window the errors were reported once; later refreshes would
  // only repeat them.
  if (!texture) return;
  mmio_copy_out(frame, vmem, sizeof frame);
  int ret = SDL_UpdateTexture(texture, nullptr, frame, SCREEN_PITCH);
  if (ret != 0) sdl_error(ret);
  ret = SDL_RenderClear(renderer);
  if (ret != 0) sdl_error(ret);
  ret = SDL_RenderCopy(renderer, texture, nullptr, nullptr);
  if (ret != 0) sdl_error(ret);
  SDL_RenderPresent(renderer);
}

#else

void init_vga() {}
void update_screen() {}

#endif
