/*
 * Lights a short flame at a car's exhausts when its engine speed falls from above a high mark to
 * below a low one quickly enough, and draws the flames as textured squares facing the camera.
 * exhaust_update ages and lights the flames, one record per car, and counts time in its own calls;
 * exhaust_draw only reads those records, sorts the squares into one batch per picture and submits
 * each batch with its texture. Until exhaust_init has run, neither lights nor draws anything.
 */
#include "presentation/exhaust.h"
#include "core/hook_record.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "QS2/engine.h"
#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "core/etrace.h"
#include "core/game_rand.h"
#include "core/path.h"
#include "presentation/camera.h"
#include "race/car.h"
#include "race/framering.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr int kVerticesPerSquare = 6;

void no_backfire(int) {}
constexpr ExhaustNeighbours kDefaults = {no_backfire, D3D8_DrawTriangleList, camera_get_pose};

struct ExhaustState {
  ExhaustNeighbours hooks = kDefaults;
  bool enabled = false;
  // Calls of exhaust_update; the first call sees 1, so that a high-rev
  // frame of 0 always means "none".
  int32_t frame_counter = 0;
  ExhaustFlame flames[kExhaustCars];
  TextureRef textures[kExhaustPictures] = {-1, -1, -1, -1};
  ColourVertex batches[kExhaustPictures][kExhaustBatchSquares * kVerticesPerSquare];
  int batch_count[kExhaustPictures] = {};
};

ExhaustState g;

// Leaves high_rev_frame alone: watch_engine stamps it just before calling this, while age_flame
// zeroes it itself.
void clear_flame(ExhaustFlame& f) {
  f.active = 0;
  f.age = 0;
  f.duration = 0;
  f.previous = f.before_previous = -1;
}

// The first of four candidates that repeats neither of the last two
// pictures (the fourth when all repeat one).
int next_picture(const ExhaustFlame& f) {
  // Starting from the age makes the pictures advance: ages 1, 2, 3, 4 of a new flame give 1, 2, 3,
  // 0.
  int p = 0;
  for (int k = 0; k < kExhaustPictures; ++k) {
    p = (k + f.age) % kExhaustPictures;
    if (p != f.previous && p != f.before_previous) break;
  }
  return p;
}

void age_flame(ExhaustFlame& f) {
  ++f.age;
  if (f.age < f.duration * kExhaustCycleFrames) {
    const int p = next_picture(f);
    f.before_previous = f.previous;
    f.previous = p;
    f.picture = p;
    return;
  }
  clear_flame(f);
  // Forgetting the high-rev frame means the engine has to pass the high mark again before another
  // flame; otherwise watch_engine, called next in the same update, could relight it at once.
  f.high_rev_frame = 0;
}

void watch_engine(int car, ExhaustFlame& f) {
  const CarState& c = cars[car];
  if (c.motion_mode == kMotionOut) {
    f.active = 0;
    return;
  }
  // Every frame above the high mark renews the stamp and puts out a burning flame, so the time to
  // the low mark is counted from the last such frame.
  if (c.engine_rpm > c.exhaust_high_rpm) {
    f.high_rev_frame = g.frame_counter;
    clear_flame(f);
    return;
  }
  // Between the two marks nothing is lit, and a flame already burning goes on. The negated
  // comparison also turns away an engine speed that is not a number.
  if (f.active || !(c.engine_rpm < c.exhaust_low_rpm) || f.high_rev_frame <= 0) return;
  // The limit counts update calls and is exclusive: with a limit of 20 and the last high frame at
  // 100, falling below the low mark lights a flame at 119 but not at 120.
  if (g.frame_counter - f.high_rev_frame >= c.exhaust_high_to_low_time_needed) return;
  f.active = 1;
  f.picture = 0;
  f.age = 0;
  f.duration = 1 + game_rand() % 2;
  f.previous = f.before_previous = -1;
  g.hooks.trigger_backfire(car);
}

// Takes a point from the car's own axes to the world: an offset of (0, 0, -2) lands two units
// behind the car's position along its forward axis.
Vector3 carried(const FrameCarRecord& r, const Vector3& q) {
  return {q.x * r.right.x + q.y * r.up.x + q.z * r.forward.x + r.position.x,
          q.x * r.right.y + q.y * r.up.y + q.z * r.forward.y + r.position.y,
          q.x * r.right.z + q.y * r.up.z + q.z * r.forward.z + r.position.z};
}

// One square at P facing the camera, into picture q's batch.
void add_square(int q, const Vector3& p, const Vector3& right, const Vector3& up) {
  // A full batch drops further squares rather than write past its array.
  if (g.batch_count[q] >= kExhaustBatchSquares) return;
  constexpr float pi = std::numbers::pi_v<float>;
  struct Corner {
    float angle, u, v;
  };
  // Corners run top left, bottom left, bottom right, top right as the camera sees them. The radius
  // is half the diagonal, so a side is about 1.41 times the radius.
  constexpr Corner kCorners[4] = {
      {3 * pi / 4, 0, 0}, {5 * pi / 4, 0, 1}, {-pi / 4, 1, 1}, {pi / 4, 1, 0}};
  ColourVertex c[4];
  for (int i = 0; i < 4; ++i) {
    const float s = kExhaustFlameRadius * std::sin(kCorners[i].angle);
    const float k = kExhaustFlameRadius * std::cos(kCorners[i].angle);
    c[i] = {p.x + s * up.x + k * right.x,
            p.y + s * up.y + k * right.y,
            p.z + s * up.z + k * right.z,
            kWhite,
            kCorners[i].u,
            kCorners[i].v};
  }
  ColourVertex* out = &g.batches[q][g.batch_count[q] * kVerticesPerSquare];
  // Two triangles, 0-1-2 and 2-3-0, share the diagonal and wind the same way.
  out[0] = c[0], out[1] = c[1], out[2] = c[2], out[3] = c[2], out[4] = c[3], out[5] = c[0];
  ++g.batch_count[q];
}

}  // namespace

void exhaust_set_neighbours(const ExhaustNeighbours* n) {
  hook_record_install("ExhaustNeighbours", &g.hooks, n, kDefaults);
}

void exhaust_init() {
  g.enabled = true;
  g.frame_counter = 0;
  const char* dir = data_dir ? data_dir : "";
  // File numbers start at 1, so picture 0 comes from exhaust_flame_1.tex.
  for (int i = 0; i < kExhaustPictures; ++i)
    g.textures[i] =
        QS2_RegisterTexture(format_static("%smisc\\exhaust_flame_%d.tex", dir, i + 1), 0);
  for (ExhaustFlame& f : g.flames) {
    clear_flame(f);
    f.high_rev_frame = 0;
    f.picture = 0;
  }
}

void exhaust_update() {
  ++g.frame_counter;
  if (!g.enabled) return;
  // Bounds the car count to the flame array, whatever car_count holds.
  const int field = std::clamp(car_count, 0, kExhaustCars);
  for (int car = 0; car < field; ++car) {
    ExhaustFlame& f = g.flames[car];
    // Ageing comes before the engine check, so a flame lit in this update is first shown at age 0
    // with picture 0.
    if (f.active) age_flame(f);
    watch_engine(car, f);
  }
}

void exhaust_draw() {
  // Emptied before the early returns, so the counts read 0 when nothing is drawn.
  for (int& n : g.batch_count) n = 0;
  if (!g.enabled) return;
  const PhysicsFrame* frame = framering_display();
  if (!frame) return;
  const CameraPose& pose = g.hooks.working_pose();
  const int field = std::clamp(car_count, 0, kExhaustCars);
  for (int car = 0; car < field; ++car) {
    const ExhaustFlame& f = g.flames[car];
    if (!f.active) continue;
    const int pipes = std::clamp(cars[car].num_exhausts, 0, kCarMaxExhausts);
    for (int j = 0; j < pipes; ++j) {
      // Neighbouring pipes show different pictures: with picture 2, pipes 0, 1 and 2 use 2, 3 and
      // 0.
      const int q = (j + f.picture) % kExhaustPictures;
      add_square(q, carried(frame->cars[car], cars[car].exhausts[j]), pose.right, pose.up);
    }
  }
  const RenderDriver* d = QS2_GetDriver();
  for (int q = 0; q < kExhaustPictures; ++q) {
    if (g.batch_count[q] == 0) continue;
    if (d && d->SetTexture) d->SetTexture(g.textures[q]);
    g.hooks.draw_triangles(g.batches[q], 2 * g.batch_count[q], true);
  }
}

// A car out of range gets the nearest valid car's flame, whereas the picture getters below answer
// -1, 0 or null.
const ExhaustFlame& exhaust_flame(int car) {
  return g.flames[std::clamp(car, 0, kExhaustCars - 1)];
}
int exhaust_frame_counter() { return g.frame_counter; }
TextureRef exhaust_texture(int picture) {
  return picture >= 0 && picture < kExhaustPictures ? g.textures[picture] : -1;
}
int exhaust_batch_count(int picture) {
  return picture >= 0 && picture < kExhaustPictures ? g.batch_count[picture] : 0;
}
const ColourVertex* exhaust_batch(int picture) {
  return picture >= 0 && picture < kExhaustPictures ? g.batches[picture] : nullptr;
}

void exhaust_test_reset() { g = ExhaustState(); }
