#include "race/car_physics_hooks.h"
#include "core/hook_record.h"

#include <cmath>

#include "core/game_rand.h"
#include "race/car.h"
#include "race/car_frame.h"
#include "race/race_settings.h"

CarTrackBox car_track_box{};
int car_gear_shifting = 1;
int car_snapshot_reload = 0;
int car_frame_number = 0;

void car_player_frame_controls(CarControls* out) {
  const PhysicsFrame* slot = car_frame_slot();
  if (!slot) {
    *out = CarControls{};
    return;
  }
  const ControlSample& s = slot->controls;
  *out = {s.throttle, s.brake, s.steering, s.handbrake, s.look_direction};
}
// A draw of 0 gives -1 and a draw of 32767 gives 1.
float car_random_signed() { return float(game_rand()) * (2.0f / 32767.0f) - 1.0f; }

namespace {

int zero() { return 0; }
void no_int(int) {}
void no_ai_step(CarControls* out, int) { *out = CarControls{}; }
void no_pair(int, int) {}
float one_for(int) { return 1.0f; }
float one() { return 1.0f; }
void no_dents(CarState*, const Vector3*, const Vector3*, float, float) {}
void no_hit(CarState*, const Vector3*, float) {}
float fresh_tyre(CarState*, int) { return 1.0f; }
void no_car_controls(int, CarControls* out) { *out = CarControls{}; }
void no_append(int, const CarControls*) {}
// Velocity is momentum times inverse mass, and `car` indexes `cars` unchecked, so callers must
// pass a valid slot.
void own_pose(int car, Vector3* point, Vector3* velocity) {
  const CarState& c = cars[car];
  *point = c.reference_point;
  *velocity = {c.momentum.x * c.inv_mass, c.momentum.y * c.inv_mass, c.momentum.z * c.inv_mass};
}
void no_dust(int, int) {}
int never_outside(const Vector3*, const FaceContact*, float) { return 0; }

// Filled by position, so the order must match the struct's fields; swapping two entries of the
// same signature would still compile.
constexpr CarPhysicsNeighbours kDefaults = {
    car_player_frame_controls,
    zero,
    no_int,
    no_int,
    no_ai_step,
    no_pair,
    one_for,
    one_for,
    one,
    car_random_signed,
    no_dents,
    no_hit,
    zero,
    fresh_tyre,
    no_car_controls,
    no_append,
    no_int,
    own_pose,
    no_car_controls,
    no_dust,
    zero,
    no_int,
    never_outside,
};

CarPhysicsNeighbours installed = kDefaults;

template <typename F>
void take(F& slot, F given, F fallback) {
  slot = given ? given : fallback;
}

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }
float clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

CarControls car_controls_sanitised(const CarControls& s) {
  CarControls c;
  // The finite test must come first: NaN fails both comparisons in clamp and would pass through.
  // Infinity therefore becomes 0, not 1, while 1.7 becomes 1.
  c.throttle = clamp(finite_or_zero(s.throttle), 0.0f, 1.0f);
  c.brake = clamp(finite_or_zero(s.brake), 0.0f, 1.0f);
  c.steering = clamp(finite_or_zero(s.steering), -1.0f, 1.0f);
  c.handbrake = s.handbrake < 0 ? 0 : (s.handbrake > 1 ? 1 : s.handbrake);
  c.look = s.look < -1 ? -1 : (s.look > 1 ? 1 : s.look);
  return c;
}

void car_set_physics_neighbours(const CarPhysicsNeighbours* n) {
  hook_record_install("CarPhysicsNeighbours", &installed, n, kDefaults);
}

const CarPhysicsNeighbours& car_physics_neighbours() { return installed; }

void car_physics_test_reset() {
  installed = kDefaults;
  car_track_box = CarTrackBox{};
  car_gear_shifting = 1;
  car_snapshot_reload = 0;
  race_settings_test_reset();
  car_frame_number = 0;
}
