/*
 * Shows a full-screen loading picture with a bar that fills as progress is reported, and timed
 * splash pictures. Pictures are loaded, resampled to the screen size, dithered, packed into 16-bit
 * pixels, then written to the screen and presented. The loading picture and bar live in shared
 * state: show_loading_screen prepares them and registers update_loading_bar with the driver, the
 * callback blends new columns into the picture, and free_loading_screen drops both and unregisters
 * it. The splash keeps its picture local and shares only the hooks.
 */
#include "presentation/loading.h"
#include "core/hook_record.h"

#include <algorithm>
#include <string>
#include <vector>

#include "QS2/engine.h"
#include "QS2/render_driver.h"
#include "catalogue/picture.h"
#include "catalogue/tga.h"
#include "core/etrace.h"
#include "core/path.h"
#include "platform/time.h"

namespace {

constexpr int kPictureWidth = 800, kPictureHeight = 600;
constexpr int kBarPictureWidth = 800, kBarPictureHeight = 100;
constexpr int kSplashWidth = 640, kSplashHeight = 480;
// The longest sleep between two presents of a splash picture.
constexpr uint32_t kSplashWaitMs = 15;

// Both buffers and the bar's position are computed for the stored width and height, so
// show_loading_screen replaces them together.
struct LoadingState {
  LoadingNeighbours hooks{};
  int id = 0;
  int width = 0, height = 0;
  std::vector<uint16_t> picture;  // width x height
  std::vector<uint8_t> bar;       // width x bar_height, blue, green, red, alpha
  int bar_left = 0, bar_top = 0, bar_right = 0, bar_height = 0;
  int progress = 0;  // first bar column not yet drawn, relative to bar_left
};

LoadingState g;

const char* picture_name(int id) {
  switch (id) {
    case kLoadingScreenStock: return "%smisc\\loading\\Load_Screen_Stock.tga";
    case kLoadingScreenLateModel: return "%smisc\\loading\\Load_Screen_latemodel.tga";
    case kLoadingScreenModified: return "%smisc\\loading\\Load_Screen_modified.tga";
    case kLoadingScreenCareer: return "%smisc\\loading\\Load_Screen_career.tga";
    case kLoadingScreenMultiplay: return "%smisc\\loading\\Load_Screen_multiplay.tga";
    case kLoadingScreenReplay: return "%smisc\\loading\\Load_Screen_replay.tga";
    default: return nullptr;
  }
}

std::string data_path(const char* format) {
  return format_static(format, data_dir ? data_dir : "");
}

// Without a hook the result is 0, which lets a splash continue.
int pump() { return g.hooks.pump ? g.hooks.pump() : 0; }

void screen_size(int* w, int* h) {
  *w = 640;
  *h = 480;
  const RenderDriver* d = QS2_GetDriver();
  if (d && d->GetScreenSize) d->GetScreenSize(w, h);
}

void write_and_present(const std::vector<uint16_t>& picture, int width, int height) {
  const RenderDriver* d = QS2_GetDriver();
  if (!d) return;
  if (d->LFBWrite) d->LFBWrite(0, 0, width, height, picture.data());
  if (d->Present) d->Present();
}

// A dithered 24-bit picture as screen pixels.
std::vector<uint16_t> to_screen(const std::vector<uint8_t>& bgr, int width, int height) {
  std::vector<uint16_t> out(size_t(width) * size_t(height));
  for (size_t i = 0; i < out.size(); ++i) out[i] = loading_pixel16(&bgr[i * 3]);
  return out;
}

// One bar channel over a 5-bit screen channel, back to 5 bits.
uint16_t blend5(uint16_t screen5, uint8_t bar, uint8_t alpha) {
  // Widening by three bits makes the brightest screen value 248. For screen5 16, bar 255 and alpha
  // 128, 128 * 127 / 255 = 63 plus 128 gives 191, returned as 23.
  const int screen = int(screen5) << 3;
  const int v = std::min(255, screen * (255 - alpha) / 255 + int(bar) * alpha / 255);
  return uint16_t(v >> 3);
}

}  // namespace

// Null slots are skipped where they are called.
void loading_set_neighbours(const LoadingNeighbours& neighbours) {
  hook_record_install("LoadingNeighbours", &g.hooks, &neighbours, LoadingNeighbours{});
}
const LoadingNeighbours& loading_neighbours() { return g.hooks; }

// Red goes to bits 10 to 14, green to 5 to 9, blue to 0 to 4, so the bytes 0, 0, 255 give 0x7C00.
// The low three bits of each channel are lost, which is why pictures are dithered first.
uint16_t loading_pixel16(const uint8_t* bgr) {
  return uint16_t((bgr[2] >> 3) << 10 | (bgr[1] >> 3) << 5 | (bgr[0] >> 3));
}

void set_loading_screen_id(int id) { g.id = id; }

void show_loading_screen() {
  const char* name = picture_name(g.id);
  if (!name) {
    etrace_queue_line("Warning: loading screen ID not set.");
    name = picture_name(kLoadingScreenMultiplay);
  }
  screen_size(&g.width, &g.height);
  // Keeps the resampling sizes at one pixel or more if the driver reports zero.
  g.width = std::max(1, g.width);
  g.height = std::max(1, g.height);

  const std::string path = data_path(name);
  const std::vector<uint8_t> source = load_tga24(path.c_str(), kPictureWidth, kPictureHeight);
  std::vector<uint8_t> screen =
      resample_rgb24(source.data(), kPictureWidth, kPictureHeight, g.width, g.height);
  dither_to_5bit(screen.data(), g.width, g.height);
  g.picture = to_screen(screen, g.width, g.height);

  // The bar's place is given for an 800 x 600 layout and scaled with integer division. At 640 x
  // 480 it is 80 high, from column 93 to 639, with its top at 399.
  g.bar_height = g.height * 100 / 600;
  g.bar_left = g.width * 117 / 800;
  g.bar_top = g.height * 499 / 600;
  g.bar_right = g.width * 799 / 800;
  const std::string bar_path = data_path("%smisc\\loading\\bar_scroll.tga");
  const std::vector<uint8_t> bar =
      load_tga32(bar_path.c_str(), kBarPictureWidth, kBarPictureHeight);
  // The bar picture is stretched over the whole screen width, so it is indexed by screen column,
  // not from bar_left. Screens under 6 pixels high get no bar.
  g.bar = g.bar_height > 0 ? resample_rgba32(bar.data(), kBarPictureWidth, kBarPictureHeight,
                                             g.width, g.bar_height)
                           : std::vector<uint8_t>();

  pump();
  write_and_present(g.picture, g.width, g.height);
  g.progress = 0;
  const RenderDriver* d = QS2_GetDriver();
  // Registered last, because the callback uses the picture, bar and progress set above.
  if (d && d->SetProgressCallback) d->SetProgressCallback(update_loading_bar);
}

// Phases 0, 1 and 2 fill the first 20, next 20 and last 60 percent of the bar, with done counted
// from 0. At width 800 the bar spans 682 columns, so phase 1 with done 4 of 10 gives 136 + 68 =
// 204.
void update_loading_bar(int type, int done, int total) {
  const int w = g.bar_right - g.bar_left;
  // A phase with nothing to load is complete (and divides nothing).
  const float part = total > 0 ? float(done + 1) / float(total) : 1.0f;
  int target;
  switch (type) {
    case 0: target = int(part * float(w) * 0.2f); break;
    case 1: target = int(float(w) * 0.2f) + int(part * float(w) * 0.2f); break;
    case 2: target = int(float(w) * 0.4f) + int(part * float(w) * 0.6f); break;
    default: ETRACE_FATAL("Invalid update_loading_bar type: %d", type);
  }
  // Pumps even when no new column is due or no picture is loaded.
  pump();
  if (g.picture.empty() || g.progress >= target) return;
  // Drawing runs up to 7 columns ahead, which saves presents: a target of 204 draws to 211, and
  // calls then return early until the target reaches 212.
  const int end = std::min(target + 7, g.width - 1);
  for (int row = 0; row < g.bar_height; ++row) {
    const int y = g.bar_top + row;
    if (y < 0 || y >= g.height) continue;
    // Starts where the last call ended, because blended columns are stored in the picture and a
    // second pass would apply the alpha twice.
    for (int column = std::max(0, g.progress); column < end; ++column) {
      const int x = g.bar_left + column;
      if (x < 0 || x >= g.width) continue;
      const uint8_t* b = &g.bar[(size_t(row) * size_t(g.width) + size_t(x)) * 4];
      uint16_t& p = g.picture[size_t(y) * size_t(g.width) + size_t(x)];
      const uint16_t red = blend5((p >> 10) & 31, b[2], b[3]);
      const uint16_t green = blend5((p >> 5) & 31, b[1], b[3]);
      const uint16_t blue = blend5(p & 31, b[0], b[3]);
      p = uint16_t(red << 10 | green << 5 | blue);
    }
  }
  write_and_present(g.picture, g.width, g.height);
  g.progress = end;
}

void free_loading_screen() {
  g.picture.clear();
  g.picture.shrink_to_fit();
  g.bar.clear();
  g.bar.shrink_to_fit();
  const RenderDriver* d = QS2_GetDriver();
  if (d && d->SetProgressCallback) d->SetProgressCallback(nullptr);
}

bool loading_screen_shown() { return !g.picture.empty(); }

// Returns 1 when the time runs out and 0 when the pump or Escape ends it. With 0 milliseconds it
// returns 1 without presenting anything.
int show_splash_screen(const char* path, uint32_t milliseconds) {
  // The 640 x 480 picture fills the screen, whatever size the window gave it.
  int width = 0, height = 0;
  screen_size(&width, &height);
  width = std::max(1, width);
  height = std::max(1, height);
  const std::vector<uint8_t> source = load_tga24(path, kSplashWidth, kSplashHeight);
  std::vector<uint8_t> bgr =
      resample_rgb24(source.data(), kSplashWidth, kSplashHeight, width, height);
  dither_to_5bit(bgr.data(), width, height);
  const std::vector<uint16_t> picture = to_screen(bgr, width, height);
  // The answer is dropped, so a press reported by this call does not end the splash.
  if (g.hooks.escape_pressed) g.hooks.escape_pressed();
  const uint32_t start = plat::tick_count();
  for (;;) {
    // The unsigned difference stays right when the tick counter wraps.
    const uint32_t passed = plat::tick_count() - start;
    if (passed >= milliseconds) return 1;
    if (pump()) return 0;
    const bool skippable = g.hooks.splash_skippable && g.hooks.splash_skippable();
    if (skippable && g.hooks.escape_pressed && g.hooks.escape_pressed()) {
      write_and_present(picture, width, height);
      return 0;
    }
    write_and_present(picture, width, height);
    // The time left is above zero here because of the check at the top of the loop, and it caps
    // the last wait.
    if (g.hooks.wait) g.hooks.wait(std::min(kSplashWaitMs, milliseconds - passed));
  }
}

// The picture pointer refers to the module's own buffer, so it must not be used after the loading
// screen is freed or shown again.
LoadingScreenView loading_screen_view() {
  LoadingScreenView v;
  v.width = g.width;
  v.height = g.height;
  v.bar_left = g.bar_left;
  v.bar_top = g.bar_top;
  v.bar_right = g.bar_right;
  v.bar_height = g.bar_height;
  v.progress = g.progress;
  v.picture = g.picture.empty() ? nullptr : g.picture.data();
  return v;
}

void loading_test_reset() { g = LoadingState(); }
