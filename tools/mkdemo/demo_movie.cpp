// The demo's movie: three seconds of a car lapping a dirt oval under a
// changing sky, with an engine-like tone as its soundtrack. The game's own
// movies use a codec we cannot write; this one is MPEG-4 part 2, which the
// movie libraries both write and read.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <vector>

#include "core/etrace.h"
#include "platform/movie_writer.h"
#include "tools/mkdemo/demo.h"

namespace {

constexpr int kWidth = 320, kHeight = 240, kFps = 15, kFrames = 45, kRate = 22050;
constexpr float kPi = std::numbers::pi_v<float>;

void set(uint8_t* p, int r, int g, int b) {
  p[0] = uint8_t(r);
  p[1] = uint8_t(g);
  p[2] = uint8_t(b);
}

void picture(int n, uint8_t* rgb, int pitch) {
  const float t = float(n) / float(kFrames);
  // The car goes once round the oval in the movie's three seconds.
  const float angle = 2 * kPi * t;
  const float car_x = 160 + 110 * std::cos(angle), car_y = 150 + 55 * std::sin(angle);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = rgb + y * pitch + x * 3;
      if (y < 70) {  // sky, reddening towards dusk as the lap goes on
        set(p, int(90 + 100 * t) + y / 2, int(140 - 40 * t) + y / 3, int(210 - 60 * t));
        continue;
      }
      const float dx = (float(x) - 160) / 130, dy = (float(y) - 150) / 70;
      const float ring = dx * dx + dy * dy;
      if (ring > 1.0f) {
        set(p, 40, 120 + (x * 7 + y * 3) % 20, 40);  // grass outside
      } else if (ring > 0.45f) {
        set(p, 130 + (x * 5 + y * 11) % 16, 90, 55);  // the dirt track
      } else {
        set(p, 50, 140, 50);  // infield
      }
      if (std::fabs(float(x) - car_x) < 9 && std::fabs(float(y) - car_y) < 5) set(p, 230, 200, 20);
    }
}

std::vector<int16_t> soundtrack() {
  std::vector<int16_t> pcm;
  const int total = kRate * kFrames / kFps;
  float phase = 0;
  for (int i = 0; i < total; ++i) {
    const float t = float(i) / float(total);
    const float hz = 90 + 60 * std::sin(2 * kPi * t * 2);  // the engine rises and falls twice
    phase += 2 * kPi * hz / kRate;
    const float v =
        0.5f * std::sin(phase) + 0.2f * std::sin(2 * phase) + 0.1f * std::sin(3 * phase);
    const float fade = std::fmin(1.0f, std::fmin(t * 10, (1 - t) * 10));
    pcm.push_back(int16_t(v * fade * 12000));
  }
  return pcm;
}

}  // namespace

void demo_write_movie(DemoContext& ctx) {
  const std::string path = demo_host_path(ctx, "data\\movies\\watertruck.avi");
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  plat::MovieWriteSpec spec;
  spec.codec = plat::MovieCodec::Mpeg4;
  spec.width = kWidth;
  spec.height = kHeight;
  spec.fps = kFps;
  spec.frames = kFrames;
  spec.picture = picture;
  spec.audio = soundtrack();
  spec.audio_channels = 1;
  spec.audio_rate = kRate;
  if (!plat::movie_write(path.c_str(), spec))
    ETRACE_FATAL("Cannot write the demo movie %s", path.c_str());
}
