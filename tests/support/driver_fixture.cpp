/*
 * Gives each test a driver with in-memory settings, a recording device and a 64 x 64 window. The
 * driver reaches the settings through a link of plain functions, so SetUp publishes the fixture's
 * seed and game stores in file-level pointers before it sets that link. TearDown resets the
 * driver's modules while link, backend and window still exist, then removes those.
 */
#include "tests/support/driver_fixture.h"

#include "QS2DriverDirect3D8/d3d8_scene.h"
#include "QS2DriverDirect3D8/d3d8_texturemgr.h"
#include "platform/window.h"
#include "platform/window_internal.h"

#include <SDL.h>

std::vector<uintptr_t> DriverTest::activations;

namespace {

DriverTest* g_current = nullptr;
D3D8MemorySettings* g_seed = nullptr;
D3D8MemorySettings* g_game = nullptr;

// Hands out a new copy, so what the driver or opts() changes later leaves the test's seed as it
// was.
D3D8Settings* open_seed(const char*, std::string*) { return new D3D8MemorySettings(*g_seed); }
D3D8Settings* game_store() { return g_game; }
const D3D8StoreLink kLink = {open_seed, game_store};

intptr_t window_proc(plat::Window*, uint32_t id, uintptr_t wparam, intptr_t) {
  if (id == plat::MSG_ACTIVATEAPP) DriverTest::activations.push_back(wparam);
  return 77;
}

}  // namespace

void DriverTest::SetUp() {
  g_current = this;
  g_seed = &seed;
  g_game = &game;
  activations.clear();
  seed = D3D8MemorySettings{};
  game = D3D8MemorySettings{};
  // No first-run defaults unless a test asks for them.
  game.set_int("game logic options", "show intro screen", 0);
  gfx::recorder_reset();
  gfx::backend_set(gfx::backend_recording());
  D3D8_SetStoreLink(&kLink);
  d3d8_device_reset_module();
  d3d8_options_reset_module();
  d3d8_scene_reset();
  d3d8_state_reset();
  D3D8_TextureManager().Reset();
  window = plat::window_create("test", window_proc, 0, 0, 64, 64, false);
}

void DriverTest::TearDown() {
  d3d8_scene_reset();
  D3D8_TextureManager().Reset();
  d3d8_device_reset_module();
  d3d8_options_reset_module();
  D3D8_SetStoreLink(nullptr);
  gfx::backend_set(nullptr);
  if (window) plat::window_destroy(window);
  g_current = nullptr;
}

void DriverTest::read_options() { D3D8_ReadOptions(); }

// Equal minimum and maximum limits leave the window a single size. A failed ASSERT_NE leaves only
// this function; the calling test runs on.
void DriverTest::hold_window_size(int w, int h) {
  SDL_Window* sdl = plat::window_sdl(window);
  ASSERT_NE(sdl, nullptr);
  // The old limits go first, so that the new pair is never refused against
  // them (SDL takes no 0 for "no maximum": 16384 pixels stands for it).
  SDL_SetWindowMinimumSize(sdl, 1, 1);
  SDL_SetWindowMaximumSize(sdl, 16384, 16384);
  if (w <= 0 || h <= 0) return;
  SDL_SetWindowMaximumSize(sdl, w, h);
  SDL_SetWindowMinimumSize(sdl, w, h);
  SDL_SetWindowSize(sdl, w, h);
}

void DriverTest::start(int lockable) {
  // Options already read are kept, so a test can call read_options, alter them through opts() and
  // then start.
  if (!D3D8_GetOptionsStore()) read_options();
  D3D8_InitGraphSystem(lockable);
  D3D8_CreateSceneResources();
  // Drops the calls made while starting, so the log holds just what the test causes.
  rec().clear_log();
}
