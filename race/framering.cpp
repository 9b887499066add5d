/*
 * Keeps recent physics frames in a fixed array and builds the picture between two of them.
 * framering_begin stamps the slots and sets the batch bounds, the caller fills the slots, and
 * framering_interpolate and framering_feed_sounds then read them through framering_get. That call
 * compares the stamp, so an overwritten or unclaimed frame gives null and not another frame's
 * data. The shared bounds tell the interpolation which frame is newest and the sound feed which
 * pairs are new.
 */
#include "race/framering.h"
#include "core/hook_record.h"

#include <cmath>
#include <numbers>

#include "core/etrace.h"
#include "core/numeric.h"

namespace {

// A camera that moves further than sqrt(50) units between two frames, or
// whose forward axis turns by more than 60 degrees (cosine 0.5), has cut.
constexpr float kCutDistanceSquared = 50.0f;
constexpr float kCutMinForwardDot = 0.5f;
constexpr float kTwoPi = float(2.0 * std::numbers::pi);

void no_sound_update(const PhysicsFrame*, const PhysicsFrame*, int) {}
void no_sound_end() {}

constexpr FrameRingNeighbours kDefaults = {no_sound_update, no_sound_end};
FrameRingNeighbours installed = kDefaults;

PhysicsFrame ring[kFrameRingSize];
PhysicsFrame display;
int latest_claimed = -1;
int batch_start = -1;

PhysicsFrame& slot_of(int frame) {
  int i = frame % kFrameRingSize;
  // The C++ remainder keeps the dividend's sign: -1 % 16 is -1, which becomes slot 15.
  if (i < 0) i += kFrameRingSize;
  return ring[i];
}

Vector3 lerp(const Vector3& a, const Vector3& b, float t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}
float lerp(float a, float b, float t) { return a + (b - a) * t; }

// The blended axes of two frames: forward blended and normalised, up
// blended, then right = up x forward normalised and up = forward x right.
void blend_axes(const Vector3& fa, const Vector3& fb, const Vector3& ua, const Vector3& ub, float t,
                Vector3* right, Vector3* up, Vector3* forward) {
  *forward = lerp(fa, fb, t);
  QS2_Normalise3(forward);
  // The blended up needs no normalising, because only its direction matters to the cross product;
  // the last cross takes two perpendicular unit vectors and so has unit length already.
  Vector3 u = lerp(ua, ub, t);
  QS2_Cross3(right, &u, forward);
  QS2_Normalise3(right);
  QS2_Cross3(up, forward, right);
}

void blend_car(const FrameCarRecord& a, const FrameCarRecord& b, float t, FrameCarRecord* out) {
  out->position = lerp(a.position, b.position, t);
  blend_axes(a.forward, b.forward, a.up, b.up, t, &out->right, &out->up, &out->forward);
  for (int k = 0; k < kCarWheels; ++k) {
    out->extension[k] = lerp(a.extension[k], b.extension[k], t);
    out->steer_angle[k] = lerp(a.steer_angle[k], b.steer_angle[k], t);
  }
  // A wrap inside the frame blends the short way round.
  out->front_spin_angle =
      lerp(a.front_spin_angle, b.front_spin_angle + float(b.front_wrap) * kTwoPi, t);
  // For example, from 6.2 to 0.1 with a wrap of +1 the end becomes about 6.38, so halfway gives
  // 6.29 and not 3.15.
  out->rear_spin_angle =
      lerp(a.rear_spin_angle, b.rear_spin_angle + float(b.rear_wrap) * kTwoPi, t);
  // Nothing below is blended: these three come from the earlier frame, even across a cut, and each
  // terrain code is the larger of the two.
  out->engine_rpm = a.engine_rpm;
  out->skid_level = a.skid_level;
  out->rear_tyre_force = a.rear_tyre_force;
  out->dominant_terrain =
      a.dominant_terrain > b.dominant_terrain ? a.dominant_terrain : b.dominant_terrain;
  out->impact_terrain = a.impact_terrain > b.impact_terrain ? a.impact_terrain : b.impact_terrain;
}

}  // namespace

void framering_set_neighbours(const FrameRingNeighbours* n) {
  hook_record_install("FrameRingNeighbours", &installed, n, kDefaults);
}

void framering_clear() {
  for (PhysicsFrame& f : ring) f.frame_number = -1;
}

void framering_begin(int* last_computed, int limit) {
  // Fifteen new frames plus the one before them fill the 16 slots; a sixteenth would overwrite the
  // frame that the first pair starts from. With 10 computed and a limit of 40, the start moves to
  // 25 and frames 26 to 40 are claimed.
  if (limit - *last_computed > kFrameRingMaxBatch || limit < *last_computed) {
    debug_print("giving up on physics!\n");
    *last_computed = limit - kFrameRingMaxBatch;
  }
  for (int f = *last_computed + 1; f <= limit; ++f) slot_of(f).frame_number = f;
  latest_claimed = limit;
  batch_start = *last_computed;
}

int framering_set_controls(const ControlSample* sample, int frame) {
  PhysicsFrame& slot = slot_of(frame);
  if (slot.frame_number != frame) return 0;
  slot.controls = *sample;
  return 1;
}

PhysicsFrame* framering_get(int frame) {
  // -1 is the empty mark, so without this test an empty slot 15 would match and be handed out as a
  // frame.
  if (frame == -1) return nullptr;
  PhysicsFrame& slot = slot_of(frame);
  return slot.frame_number == frame ? &slot : nullptr;
}

void framering_interpolate(float p) {
  if (!std::isfinite(p)) return;
  int n = clamp_to_int(p);
  // At p = 10.0 with 10 the latest frame, frame 11 is not claimed yet, so the pair becomes 9 and
  // 10 with t = 1.0.
  if (n + 1 > latest_claimed) {
    debug_print("Adjusting frames due to float precision\n");
    --n;
  }
  float t = p - float(n);
  const PhysicsFrame* a = framering_get(n);
  const PhysicsFrame* b = framering_get(n + 1);
  if (!a || !b) {
    debug_print("argh! smoothed frame can not be calculated!!!\n");
    debug_print("frame1  : %d, frame2  : %d\n", n, n + 1);
    debug_print("frame1[]: %d, frame2[]: %d\n", slot_of(n).frame_number,
                slot_of(n + 1).frame_number);
    return;
  }

  const CameraPose& ca = a->camera;
  const CameraPose& cb = b->camera;
  const Vector3 jump{cb.position.x - ca.position.x, cb.position.y - ca.position.y,
                     cb.position.z - ca.position.z};
  // The changed t also reaches blend_car below, so the camera and the car positions jump together.
  if (QS2_Dot3(&jump, &jump) > kCutDistanceSquared ||
      QS2_Dot3(&ca.forward, &cb.forward) < kCutMinForwardDot)
    t = 1.0f;

  CameraPose& cam = display.camera;
  cam.position = lerp(ca.position, cb.position, t);
  blend_axes(ca.forward, cb.forward, ca.up, cb.up, t, &cam.right, &cam.up, &cam.forward);
  cam.follow_car = cb.follow_car;
  cam.interior_car = cb.interior_car;

  const int count = car_count < 0 ? 0 : car_count > kCarSlots ? kCarSlots : car_count;
  for (int i = 0; i < count; ++i) blend_car(a->cars[i], b->cars[i], t, &display.cars[i]);
}

const PhysicsFrame* framering_display() { return &display; }

void framering_feed_sounds(int replay) {
  for (int f = batch_start + 1; f <= latest_claimed; ++f) {
    // Frame 0 has no predecessor and is paired with itself; asking for frame -1 would give null
    // and end the feed.
    const int previous = f <= 0 ? f : f - 1;
    const PhysicsFrame* before = framering_get(previous);
    const PhysicsFrame* now = framering_get(f);
    if (!before || !now) return;
    installed.sound_update(before, now, replay);
  }
  installed.sound_end_crash_frame();
}

int framering_latest() { return latest_claimed; }
int framering_batch_start() { return batch_start; }

void framering_test_reset() {
  for (PhysicsFrame& f : ring) {
    f = PhysicsFrame{};
    f.frame_number = -1;
  }
  display = PhysicsFrame{};
  latest_claimed = batch_start = -1;
  installed = kDefaults;
}
