#include "race/car_physics_hooks.h"

#include <cmath>

#include "core/game_rand.h"
#include "race/car.h"
#include "race/car_frame.h"
#include "race/race_settings.h"

CarTrackBox car_track_box{};
int car_gear_shifting = 1;
int car_snapshot_reload = 0;
int car_frame_number = 0;

namespace {

// The player's sample stored in the current physics frame (none: all 0).
void frame_controls(CarControls* out) {
  const PhysicsFrame* slot = car_frame_slot();
  if (!slot) {
    *out = CarControls{};
    return;
  }
  const ControlSample& s = slot->controls;
  *out = {s.throttle, s.brake, s.steering, s.handbrake, s.look_direction};
}
int zero() { return 0; }
void no_int(int) {}
void no_ai_step(CarControls* out, int) { *out = CarControls{}; }
void no_pair(int, int) {}
float one_for(int) { return 1.0f; }
float one() { return 1.0f; }
float shared_random_signed() { return float(game_rand()) * (2.0f / 32767.0f) - 1.0f; }
void no_dents(CarState*, const Vector3*, const Vector3*, float, float) {}
void no_hit(CarState*, const Vector3*, float) {}
float fresh_tyre(CarState*, int) { return 1.0f; }
void no_car_controls(int, CarControls* out) { *out = CarControls{}; }
void no_append(int, const CarControls*) {}
void own_pose(int car, Vector3* point, Vector3* velocity) {
  const CarState& c = cars[car];
  *point = c.reference_point;
  *velocity = {c.momentum.x * c.inv_mass, c.momentum.y * c.inv_mass, c.momentum.z * c.inv_mass};
}
void no_dust(int, int) {}

constexpr CarPhysicsNeighbours kDefaults = {
    frame_controls,
    zero,
    no_int,
    no_int,
    no_ai_step,
    no_pair,
    one_for,
    one_for,
    one,
    shared_random_signed,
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
  c.throttle = clamp(finite_or_zero(s.throttle), 0.0f, 1.0f);
  c.brake = clamp(finite_or_zero(s.brake), 0.0f, 1.0f);
  c.steering = clamp(finite_or_zero(s.steering), -1.0f, 1.0f);
  c.handbrake = s.handbrake < 0 ? 0 : (s.handbrake > 1 ? 1 : s.handbrake);
  c.look = s.look < -1 ? -1 : (s.look > 1 ? 1 : s.look);
  return c;
}

void car_set_physics_neighbours(const CarPhysicsNeighbours* n) {
  if (!n) {
    installed = kDefaults;
    return;
  }
  const CarPhysicsNeighbours& d = kDefaults;
  take(installed.player_controls, n->player_controls, d.player_controls);
  take(installed.keyboard_steering, n->keyboard_steering, d.keyboard_steering);
  take(installed.camera_look_direction, n->camera_look_direction, d.camera_look_direction);
  take(installed.ai_track_lines, n->ai_track_lines, d.ai_track_lines);
  take(installed.ai_step, n->ai_step, d.ai_step);
  take(installed.ai_push_cars, n->ai_push_cars, d.ai_push_cars);
  take(installed.ai_speed_scale, n->ai_speed_scale, d.ai_speed_scale);
  take(installed.ai_power_boost, n->ai_power_boost, d.ai_power_boost);
  take(installed.ai_race_wheel_align, n->ai_race_wheel_align, d.ai_race_wheel_align);
  take(installed.random_signed, n->random_signed, d.random_signed);
  take(installed.damage_apply_impact, n->damage_apply_impact, d.damage_apply_impact);
  take(installed.damage_hit, n->damage_hit, d.damage_hit);
  take(installed.engine_wear_enabled, n->engine_wear_enabled, d.engine_wear_enabled);
  take(installed.tyre_grip_factor, n->tyre_grip_factor, d.tyre_grip_factor);
  take(installed.control_record_sample, n->control_record_sample, d.control_record_sample);
  take(installed.control_record_append, n->control_record_append, d.control_record_append);
  take(installed.path_record_store, n->path_record_store, d.path_record_store);
  take(installed.path_predict, n->path_predict, d.path_predict);
  take(installed.network_controls, n->network_controls, d.network_controls);
  take(installed.emit_dust, n->emit_dust, d.emit_dust);
  take(installed.force_feedback_active, n->force_feedback_active, d.force_feedback_active);
  take(installed.force_feedback_set, n->force_feedback_set, d.force_feedback_set);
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
