// A driver on the recording device with render options and a game store in
// memory; every module starts from scratch for each test.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_internal.h"
#include "QS2DriverDirect3D8/d3d8_settings.h"
#include "platform/gfx_record.h"

namespace gfx = plat::gfx;

class DriverTest : public ::testing::Test {
 public:
  // Activation messages the window procedure received (their wparam).
  static std::vector<uintptr_t> activations;

 protected:
  void SetUp() override;
  void TearDown() override;

  // Reads the options (the store handed out is `seed`'s copy).
  void read_options();
  D3D8MemorySettings& opts() { return *static_cast<D3D8MemorySettings*>(D3D8_GetOptionsStore()); }
  int opt(const char* section, const char* key, int def = -12345) {
    return opts().get_int(section, key, def);
  }
  float optf(const char* section, const char* key, float def = -12345.0f) {
    return opts().get_float(section, key, def);
  }
  // Starts the graph system (lockable as given) and clears the log.
  void start(int lockable = 0);

  // Holds `window` at w x h: it refuses any other size, as a display
  // without the mode asked for, or a window manager's full screen, gives the
  // window a size of its own. (0, 0) lets it take any size again.
  void hold_window_size(int w, int h);

  gfx::Recorder& rec() { return gfx::recorder(); }
  std::vector<std::string> log_since_clear() { return rec().log; }

  D3D8MemorySettings seed;  // what "render.str" holds when read
  D3D8MemorySettings game;  // the game store
  plat::Window* window = nullptr;
};
