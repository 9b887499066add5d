/*
 * Steps single cars and turns the result into frame records and wheel render data. car_begin_frame
 * selects the slot to write, car_step then simulates or plays back a car and fills its record
 * there, and car_fill_wheel_render_data later reads the record chosen for display. Without a slot,
 * cars are still simulated but nothing is recorded or played back.
 */
#include "race/car_frame.h"
#include "core/hook_record.h"

#include <cmath>
#include <cstring>

#include "race/car_physics_hooks.h"
#include "race/car_step.h"

CarWheelRender car_wheel_render[kCarSlots];

namespace {

// 2 pi as the frame record's spin angles wrap at it.
constexpr float kTwoPi = 6.28318548f;
// Displayed rim travel per step: radians of wheel turn per unit of spin
// over inverse mass, per unit of radius.
constexpr float kSpinDisplayScale = 41.91f;

PhysicsFrame* current_slot = nullptr;
int frame_counter = 0;

void no_playback(int, FrameCarRecord*) {}
// Until a playback routine is installed, the call for a path car does nothing.
CarFrameNeighbours installed{no_playback};

float clamp_abs(float v, float limit) { return v > limit ? limit : (v < -limit ? -limit : v); }

// Advances a displayed spin angle and keeps it within (-2 pi, 2 pi].
float advance(float angle, float by, int32_t* wrap) {
  // Only one turn is taken off or added, so the range holds as long as a single advance stays
  // below a full turn. From 6.0 an advance of 0.5 gives 6.5, which wraps to about 0.217 with wrap
  // set to 1.
  angle += by;
  *wrap = 0;
  if (angle > kTwoPi) {
    angle -= kTwoPi;
    *wrap = 1;
  } else if (!(angle > -kTwoPi)) {
    angle += kTwoPi;
    *wrap = -1;
  }
  return angle;
}

}  // namespace

void car_set_frame_neighbours(const CarFrameNeighbours* n) {
  static constexpr CarFrameNeighbours kDefaults{.path_playback = no_playback};
  hook_record_install("CarFrameNeighbours", &installed, n, kDefaults);
}

void car_frame_trace() {}
void car_count_frame() { ++frame_counter; }
int car_frame_count() { return frame_counter; }

void car_begin_frame(PhysicsFrame* slot) {
  car_empty_touched_lists();
  current_slot = slot;
  // Without a slot the previous frame number stays in force.
  if (slot) car_frame_number = slot->frame_number;
}

PhysicsFrame* car_frame_slot() { return current_slot; }

void car_write_frame_record(int index) {
  if (!current_slot) return;
  CarState& c = cars[index];
  FrameCarRecord& r = current_slot->cars[index];
  r.position = c.reference_point;
  r.right = c.right;
  r.up = c.up;
  r.forward = c.forward;
  for (int k = 0; k < kCarWheels; ++k) {
    r.extension[k] = c.wheels[k].extension;
    r.steer_angle[k] = c.wheels[k].steer_angle;
  }
  // One angle serves both wheels of an axle, so their spins are averaged before the limit applies:
  // 10 and -10 show as standing still.
  const float front =
      clamp_abs((c.wheels[kWheelFrontLeft].spin + c.wheels[kWheelFrontRight].spin) / 2.0f,
                anti_strobe_spin_max);
  const float rear =
      clamp_abs((c.wheels[kWheelRearLeft].spin + c.wheels[kWheelRearRight].spin) / 2.0f,
                anti_strobe_spin_max);
  const float front_radius = c.wheels[kWheelFrontLeft].radius,
              rear_radius = c.wheels[kWheelRearLeft].radius;
  // The running angle lives in the car and the record gets a copy, so it carries on from frame to
  // frame. A zero radius, as in an emptied record, leaves the angle where it was instead of
  // dividing by zero.
  c.front_spin_angle =
      advance(c.front_spin_angle,
              front_radius != 0.0f ? c.inv_mass * front * kSpinDisplayScale / front_radius : 0.0f,
              &r.front_wrap);
  c.rear_spin_angle =
      advance(c.rear_spin_angle,
              rear_radius != 0.0f ? c.inv_mass * rear * kSpinDisplayScale / rear_radius : 0.0f,
              &r.rear_wrap);
  r.front_spin_angle = c.front_spin_angle;
  r.rear_spin_angle = c.rear_spin_angle;
  // Copies 13 consecutive words starting at engine_rpm, so both structures must keep these fields
  // together and in the same order. A field added or moved in only one of them would shift the
  // values after it.
  std::memcpy(&r.engine_rpm, &c.engine_rpm, 13 * 4);
  r.velocity = {c.momentum.x * c.inv_mass, c.momentum.y * c.inv_mass, c.momentum.z * c.inv_mass};
}

void car_step(int index) {
  // Slot and pointer are set together before any stepping, so code that works on the current car
  // sees this one.
  car_current_index = index;
  car_current = &cars[index];
  CarState* c = car_current;
  switch (c->motion_mode) {
    case kMotionSimulated:
      car_simulate(c);
      car_after_step(c);
      break;
    case kMotionPath:
      car_begin_step(c);
      if (current_slot) installed.path_playback(index, &current_slot->cars[index]);
      break;
    default: break;
  }
  // Path cars are left out because playback was handed their record directly. A car out of the
  // running is not stepped but still gets its record written.
  if (current_slot && c->motion_mode != kMotionPath && c->motion_mode != kMotionUnused)
    car_write_frame_record(index);
}

int car_get_motion_mode(int car) { return cars[car].motion_mode; }

void car_get_cockpit_pos(Vector3* out, int car) { *out = cars[car].cockpit; }

float car_get_view_car_heading() {
  car_current = &cars[car_get_view_car()];
  // Heading in the ground plane, in radians: 0 along +x and a quarter turn along +z.
  return std::atan2(car_current->forward.z, car_current->forward.x);
}

void car_fill_wheel_render_data() {
  // Pose and suspension extension come from the displayed record, while mounts, radii and surface
  // coordinates come from the live car.
  const PhysicsFrame* display = framering_display();
  for (int i = 0; i < car_count && i < kCarSlots; ++i) {
    const FrameCarRecord& f = display->cars[i];
    const CarState& c = cars[i];
    CarWheelRender& out = car_wheel_render[i];
    for (int w = 0; w < kCarWheels; ++w) {
      const Vector3 l = c.wheels[w].local_position;
      const float r = c.wheels[w].radius;
      // Extension is measured downwards from the mount, so it is subtracted: a mount at 1.0
      // extended by 0.4 puts the wheel at 0.6.
      const float y = l.y - f.extension[w];
      // The point is moved back one radius along forward; the y line also lowers it by one radius
      // in world space.
      out.x[w] = f.position.x + l.x * f.right.x + y * f.up.x + l.z * f.forward.x - r * f.forward.x;
      out.y[w] = f.position.y + l.x * f.right.y + y * f.up.y + l.z * f.forward.y -
                 r * (f.forward.y + 1.0f);
      out.z[w] = f.position.z + l.x * f.right.z + y * f.up.z + l.z * f.forward.z - r * f.forward.z;
      // Only a simulated car has its wheels' terrain used; for any other car all four wheels take
      // the record's dominant terrain.
      out.terrain[w] = c.motion_mode == kMotionSimulated ? c.wheels[w].terrain : f.dominant_terrain;
      out.skid[w] = 0.03f * f.skid_level;
      out.surface_u[w] = c.wheels[w].surface_u;
      out.surface_v[w] = c.wheels[w].surface_v;
    }
    out.rear_tyre_force[0] = -f.rear_tyre_force.x;
    out.rear_tyre_force[1] = -f.rear_tyre_force.y;
    out.rear_tyre_force[2] = -f.rear_tyre_force.z;
  }
}

void car_frame_test_reset() {
  current_slot = nullptr;
  frame_counter = 0;
  installed.path_playback = no_playback;
  std::memset(car_wheel_render, 0, sizeof car_wheel_render);
}
