/*
 * Reads frames back from the render driver as packed bytes and compares single pixels with
 * expected colours. A test takes a frame with read_frame() or save_screen(), picks a pixel with
 * probe() and judges it with near() or near_either().
 */
#include "tests/support/probe_pixels.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "QS2/engine.h"
#include "QS2/render_driver.h"
#include "QS2DriverDirect3D8/d3d8_driver.h"

void PrintTo(const Rgb& c, std::ostream* os) { *os << c.r << "," << c.g << "," << c.b; }

std::vector<char> read_frame(int width, int height) {
  std::vector<char> rgb(size_t(width) * size_t(height) * 3);
  LFBRead(rgb.data());
  return rgb;
}

Rgb probe(const std::vector<char>& rgb, int width, int x, int y) {
  // At width 640, the pixel x 10, y 2 starts at byte (2 * 640 + 10) * 3 = 3870. The point must lie
  // inside the frame, as nothing checks it here.
  const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
  // Where char is signed, a channel of 200 is stored as -56; the cast brings back 200.
  return {uint8_t(rgb[i]), uint8_t(rgb[i + 1]), uint8_t(rgb[i + 2])};
}

bool near(Rgb got, Rgb want, int tol) {
  // The limit itself passes: with `tol` 8, a channel of 108 matches 100 and 109 does not.
  return std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol &&
         std::abs(got.b - want.b) <= tol;
}

bool near_either(Rgb got, Rgb a, Rgb b, int tol) { return near(got, a, tol) || near(got, b, tol); }

void save_frame_if_asked(const char* name, const std::vector<char>& rgb, int width, int height) {
  const char* folder = std::getenv("RVA2_TEST_FRAMES");
  if (!folder || !*folder) return;
  const std::string path = std::string(folder) + "/" + name + ".ppm";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fprintf(f, "P6\n%d %d\n255\n", width, height);
  std::fwrite(rgb.data(), 1, rgb.size(), f);
  std::fclose(f);
}

std::vector<char> save_screen(const char* name, int* width) {
  const RenderDriver* d = QS2_GetDriver();
  int w = 0, h = 0;
  d->GetScreenSize(&w, &h);
  // Set before the size check, so the caller gets the width even when the returned frame is empty.
  if (width) *width = w;
  if (w <= 0 || h <= 0) return {};
  std::vector<char> rgb(size_t(w) * size_t(h) * 3);
  d->SetState(kStateEndScene);
  d->LFBRead(rgb.data());
  d->SetState(kStateBeginScene);
  save_frame_if_asked(name, rgb, w, h);
  return rgb;
}
