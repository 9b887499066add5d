// The race presentation's files: the camera tuning, the display parameters, the particle
// tables of the oval and the global one, the car smoke line and the
// particle atlas.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "QS2DriverDirect3D8/d3d8_texfile.h"
#include "core/etrace.h"
#include "tools/mkdemo/demo.h"

namespace {

// "label: value" lines; the reader only looks for the colons.
const char kDisplay[] =
    "# race display layout\n"
    "speedo x: 0.84\nspeedo y: 0.80\nspeedo size: 0.14\n"
    "tacho x: 0.70\ntacho y: 0.84\ntacho size: 0.10\n"
    "position x: 0.03\nposition y: 0.04\n"
    "lap x: 0.03\nlap y: 0.10\n"
    "map x: 0.80\nmap y: 0.05\nmap size: 0.16\n"
    "message y: 0.40\nmessage scale: 1.5\n"
    "name tag range: 720.0\nname tag fade: 180.0\n";

// One record of a particle table: six integers, three (the skid colour in
// record 3 of a track's table), a phase, a kind, eight named pairs and five
// named curves of ten points.
std::string particle_record(int n, int red, int green, int blue) {
  char line[256];
  std::string s;
  std::snprintf(line, sizeof line, "%d %d %d %d %d %d\n%d %d %d\n%d\n%d\n", n, 0, 8, 64, 1, 0, red,
                green, blue, n % 4, n % 3);
  s += line;
  static const char* kPairs[8] = {"size", "life", "speed", "spread",
                                  "rise", "drag", "alpha", "grain"};
  for (int i = 0; i < 8; ++i) {
    std::snprintf(line, sizeof line, "%s %.2f %.2f\n", kPairs[i], 0.5 + 0.1 * i, 1.0 + 0.05 * n);
    s += line;
  }
  static const char* kCurves[5] = {"grow", "fade", "lift", "wind", "tint"};
  for (int i = 0; i < 5; ++i) {
    std::snprintf(line, sizeof line, "%s %.2f", kCurves[i], 1.0);
    s += line;
    for (int k = 0; k < 10; ++k) {
      std::snprintf(line, sizeof line, " %.2f", i == 1 ? 1.0 - 0.1 * k : 0.1 * k);
      s += line;
    }
    s += "\n";
  }
  return s;
}

// 8 x 8 cells of 32 pixels: soft round puffs, white, the alpha falling off
// to the edge with a little grain that changes from cell to cell, and a
// puff that widens along each row (the frames of an animation run).
std::vector<uint32_t> particle_atlas() {
  const int side = 256, cell = 32;
  std::vector<uint32_t> px(size_t(side) * side);
  uint32_t seed = 987;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      seed = seed * 214013u + 2531011u;
      const int cx = x / cell, cy = y / cell;
      if (cy >= 6) {
        px[size_t(y) * side + x] = demo_skidmark_texel(x, y - 6 * cell);
        continue;
      }
      const float fx = float(x % cell) - 15.5f, fy = float(y % cell) - 15.5f;
      const float radius = 10.0f + 1.5f * float(cx % 4);
      const float d = std::sqrt(fx * fx + fy * fy) / radius;
      float a = d < 1.0f ? (1.0f - d * d) : 0.0f;
      a *= 0.85f + 0.15f * float((seed >> 16) & 0xFF) / 255.0f;
      const uint32_t alpha = uint32_t(std::lround(std::fmin(a, 1.0f) * 255.0f));
      const uint32_t grey = 0xF0 - uint32_t(cy) * 4;
      px[size_t(y) * side + x] = alpha << 24 | grey << 16 | grey << 8 | grey;
    }
  return px;
}

}  // namespace

void demo_write_scene(DemoContext& ctx) {
  // The orbiting view: pitched 0.3 rad above the car, 28 m back, aiming
  // 10 m ahead of it, lifted 3 m more (in world units, kDemoUnitsPerMetre).
  demo_add_data(ctx, "data\\graphs\\camera.txt", demo_crlf("-0.30 168.0 60.0 18.0\n"));
  // Look damping (yaw, pitch, distance), mouse gains (yaw, pitch), zoom
  // step (0.05 m), how fast the target follows the car's height and heading.
  demo_add_data(ctx, "data\\graphs\\ttf.txt",
                demo_crlf("0.85 0.85 0.80 0.0008 0.0006 0.30 0.20 0.08\n"));
  demo_add_data(ctx, "data\\graphs\\display.txt", demo_crlf(kDisplay));

  std::string track, global;
  for (int i = 0; i < 16; ++i)
    track += i == 3 ? particle_record(i, 40, 28, 18) : particle_record(i, 0, 0, 0);
  for (int i = 0; i < 8; ++i) global += particle_record(i, 0, 0, 0);
  demo_add_data(ctx, "data\\tracks\\oval\\graphst\\partgraph.txt", demo_crlf(track));
  demo_add_data(ctx, "data\\tracks\\dirt\\graphst\\partgraph.txt", demo_crlf(track));
  demo_add_data(ctx, "data\\misc\\globpart.txt", demo_crlf(global));

  // Dark grey smoke growing from 2 to 7 m over 1.6 s, cells 24..27.
  demo_add_data(
      ctx, "data\\misc\\car_smoke.txt",
      demo_crlf(
          "12.00, 70, 70, 70, 210, 1.60, 0.00, 0.00, 0.00, 24, 27, 0.40, 0.00, 42.00, 0.80, 0, "
          "0.60, 0.00\n"));
  for (const TexLevelFile& f :
       tex_encode_levels("data\\misc\\particles.tex", 2, 1, 4, particle_atlas()))
    demo_add_data(ctx, f.path.c_str(), f.bytes.data(), f.bytes.size());
}
