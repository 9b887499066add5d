#include "race/framepace.h"
#include "core/hook_record.h"

#include <cmath>
#include <cstdio>

#include "QS2/engine.h"
#include "core/numeric.h"

namespace {

// The display rate the correction law is expressed in (Hz).
constexpr float kNominalDisplayRate = 60.0f;
constexpr int kFpsSamples = 20;

void no_text(int, int, float, float, float, float, int, int, const char*, int) {}

constexpr FramePaceNeighbours kDefaults = {no_text};
FramePaceNeighbours installed = kDefaults;

struct Pace {
  float physics_per_display = 0;  // 57 / 60
  float display_per_physics = 0;  // 60 x (1 / 57)
  float display_frame_time = 0;   // seconds, 1 / 60
  float frame_position = 0;       // physics frames
  float last_time = 0;            // seconds of game time
  float elapsed = 0;              // seconds, 0 .. 10
  float elapsed_display_frames = 0;
  float frames_to_advance = 0;  // physics frames
  // Frames-per-second ring.
  float samples[kFpsSamples] = {};
  int filled = 0;
  int counter = 0;
};

Pace pace;

// The correction law: the lag r and the correction, both in display frames.
float correction(float r) {
  if (r < -2.0f) return -1.0f;
  if (r < -1.0f) return -0.03f - 0.97f * (r + 1.0f) * (r + 1.0f);
  if (r < -0.1f) return -0.03f;
  // The stored factor is the float one step below 0.3.
  if (r < 0.1f) return 0.29999998f * r;
  if (r < 1.0f) return 0.03f;
  if (r < 3.0f) return 0.03f + 0.25f * (r - 1.0f) * (r - 1.0f);
  return r - 2.0f + 0.03f;
}

}  // namespace

void framepace_set_neighbours(const FramePaceNeighbours* n) {
  hook_record_install("FramePaceNeighbours", &installed, n, kDefaults);
}

void framepace_init() {
  framepace_reset();
  pace.physics_per_display = float(kPhysicsRate) / kNominalDisplayRate;
  pace.display_per_physics = kNominalDisplayRate * (1.0f / float(kPhysicsRate));
  pace.display_frame_time = 1.0f / kNominalDisplayRate;
  pace.frame_position = 0.0f;
}

void framepace_reset() { pace.last_time = 0.0f; }

// The clock restarts with the frame position, so the last time goes back to
// 0 too: the next session's first frames are paced as the first session's
// were, not held back by the time the last session ended at.
void framepace_reset_frame() {
  pace.frame_position = 0.0f;
  pace.last_time = 0.0f;
}

void framepace_set(float time, float position) {
  pace.last_time = time;
  pace.frame_position = position;
}

float framepace_target_frame(double game_time) {
  const float t = std::isnan(game_time) ? pace.last_time : float(game_time);
  float elapsed = t - pace.last_time;
  pace.last_time = t;
  if (!(elapsed >= 0.0f)) elapsed = 0.0f;
  if (elapsed > 10.0f) elapsed = 10.0f;
  pace.elapsed = elapsed;
  pace.elapsed_display_frames = kNominalDisplayRate * elapsed;
  pace.frames_to_advance =
      pace.display_frame_time * pace.elapsed_display_frames * float(kPhysicsRate);

  float ideal = float(kPhysicsRate) * t;
  if (ideal < 0.0f) ideal = 0.0f;
  const float base = pace.frame_position + pace.frames_to_advance;
  const float lag = (ideal - base) * pace.display_per_physics;
  pace.frame_position = base + correction(lag) * pace.physics_per_display;
  return pace.frame_position;
}

void framepace_draw_fps() {
  if (!pace.filled) {
    for (float& s : pace.samples) s = 60.0f;
    pace.filled = 1;
  }
  // 60 / (60 x elapsed) is the rate of the last frame; a request with no
  // elapsed time has none, and would fill the mean with an infinity.
  const float rate = 60.0f / pace.elapsed_display_frames;
  if (std::isfinite(rate)) {
    pace.samples[pace.counter % kFpsSamples] = rate;
    pace.counter = (pace.counter + 1) % kFpsSamples;
  }
  float sum = 0.0f;
  for (float s : pace.samples) sum += s;
  const int value = clamp_to_int(sum * 0.05f + 1.0f);

  char text[32];
  std::snprintf(text, sizeof text, "%6d FPS", value);
  int width = 640, height = 480;
  const RenderDriver* driver = QS2_GetDriver();
  if (driver && driver->GetScreenSize) driver->GetScreenSize(&width, &height);
  installed.draw_text(255, 255, float(10 * width) / 640.0f, float(130 * height) / 480.0f, 12.0f,
                      0.0f, 255, 255, text, 0);
}

void framepace_test_reset() {
  pace = Pace{};
  installed = kDefaults;
}
