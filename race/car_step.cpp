/*
 * Advances one car by one physics step: it reads the controls, moves and turns the body, resolves
 * collisions, then gathers forces for the following step. Forces and torques collect in the car's
 * accumulators and reach its momentum only when they are folded in, so the order of calls in
 * car_simulate matters. Many functions work on car_current and car_current_index rather than on a
 * parameter, so both must name the car passed to car_simulate. The face, penetration and contact
 * lists are shared scratch that the next car overwrites. car_after_step compares momentum with the
 * value it last saved to detect impacts.
 */
#include "race/car_step.h"

#include <cmath>

#include "QS2/pool_list.h"
#include "QS2/visibility.h"
#include "race/car_grip.h"
#include "race/car_hooks.h"
#include "race/car_physics_hooks.h"
#include "race/car_snapshot.h"
#include "race/car_vec.h"
#include "race/drivetrain.h"
#include "race/graph.h"
#include "race/race_settings.h"
#include "race/wheels.h"

using namespace car_vec;

CarControls car_step_controls{};
int car_contact_count = 0;
FaceContact car_faces[kQS2FaceListSize];
int car_face_count = 0;
// Refilled by each sphere cast; the face numbers in it index car_faces and go stale at the next
// collection.
CarPenetration car_penetrations[kQS2FaceListSize];
int car_penetration_count = 0;

namespace {

// The casts' starting best distance and reach.
constexpr float kCastLimit = 1e-5f;
// The segment cast's sphere.
constexpr float kSegmentRadius = 0.5f;
// The computer drivers' steering: full lock 0.9 rad at input 0.9.
constexpr float kAiSteerScale = 1.11111116f;
constexpr float kAiSteerLimit = 0.9f;
// Engine over-revving.
constexpr float kOverRevRpm = 8000.0f;
// The counter must exceed this, so the engine fails on the 229th step in a row above the limit.
constexpr int kOverRevSteps = 228;
// Impact damage of a step.
constexpr float kImpactThreshold = 0.05f;

// The player's keyboard steering filter and auto-reverse hold counter.
float steer_state = 0.0f;
int steer_counter = 0;
// Steps in a row with the braking pedal held while the car is slow or moves against its gear.
int reverse_hold = 0;

// Touched-object lists, one per car slot.
PoolList touched[kCarSlots];
bool touched_ready = false;
int touched_pool = 0;  // the engine's list pool the lists' nodes came from

// A later run of the program in the same process makes the engine's pool
// again: the old nodes are forgotten, not emptied into the new pool.
void ensure_touched_lists() {
  if (touched_ready && touched_pool == QS2_ListPoolGeneration()) return;
  for (PoolList& list : touched) QS2_ListInit(&list);
  touched_ready = true;
  touched_pool = QS2_ListPoolGeneration();
}

// A NaN fails both comparisons and comes back unchanged, so this does not make a bad value finite.
float clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The car slot of the player (the car the player drove before a failure too).
bool is_players_car(const CarState* car) {
  return car->control_source == kControlPlayer || car_current_index == car_player;
}
int retired_source(const CarState* car) {
  return is_players_car(car) ? kControlPlayerRetired : kControlOtherRetired;
}

// --- Controls ---------------------------------------------------------------

void player_controls(CarState* car, CarControls* c, bool steering_only) {
  const CarPhysicsNeighbours& hooks = car_physics_neighbours();
  CarControls s{};
  hooks.player_controls(&s);
  s = car_controls_sanitised(s);
  c->steering = hooks.keyboard_steering() ? car_filter_keyboard_steering(s.steering) : s.steering;
  // A retired car still steers; its pedals are set by read_controls, so the ramps and the reverse
  // counter are left alone.
  if (steering_only) return;
  const bool digital = car_neighbours().digital_pedals() != 0;
  if (car->automatic && race_settings().auto_reverse) {
    // In reverse the pedals trade places: the brake input drives the car and the throttle input
    // slows it. The ramp functions still get the raw inputs in the same order, since each follows
    // its own pedal.
    if (car->gear == -1) {
      c->throttle = digital ? car_ramp_brake(s.throttle, s.brake) : s.brake;
      c->brake = digital ? car_ramp_throttle(s.throttle, s.brake) : s.throttle;
    } else {
      c->throttle = digital ? car_ramp_throttle(s.throttle, s.brake) : s.throttle;
      c->brake = digital ? car_ramp_brake(s.throttle, s.brake) : s.brake;
    }
    const float d = dot(normalised(car->momentum), car->forward);
    // True when the car rolls forwards in reverse gear, or backwards in any other gear.
    const bool against = (d > 0.0f && car->gear == -1) || (d <= 0.0f && car->gear != -1);
    // This tests the pedal after the swap above, so in reverse it is the throttle input that
    // counts as braking.
    if (c->brake > 0.4f && (car->speed < 0.8f || against))
      ++reverse_hold;
    else
      reverse_hold = 0;
    // Reverse changes to first on the 21st held step, a forward gear to reverse on the 41st;
    // neutral is left alone. From the next step the pedals swap, so the same key that braked now
    // drives.
    if (car_gear_shifting &&
        ((car->gear < 0 && reverse_hold > 20) || (car->gear > 0 && reverse_hold > 40)))
      car->gear = car->gear == -1 ? 1 : -1;
  } else {
    c->throttle = digital ? car_ramp_throttle(s.throttle, s.brake) : s.throttle;
    c->brake = digital ? car_ramp_brake(s.throttle, s.brake) : s.brake;
  }
  c->handbrake = s.handbrake;
  hooks.camera_look_direction(s.look);
  c->look = 0;
}

void read_controls(CarState* car, CarControls* c) {
  const CarPhysicsNeighbours& hooks = car_physics_neighbours();
  const int index = car_current_index;
  *c = CarControls{};
  // The controls were zeroed above, so a source that sets only one field, or none, leaves the rest
  // at zero. Recorded and network input is sanitised before use.
  switch (car->control_source) {
    case kControlPlayer: player_controls(car, c, false); break;
    case kControlRecorded:
      hooks.control_record_sample(index, c);
      *c = car_controls_sanitised(*c);
      c->handbrake = 0;
      break;
    case kControlComputer:
      // The computer driver is ours, not outside input: its throttle goes
      // below zero (to -0.5) while it backs out of a place it is stuck in.
      hooks.ai_step(c, index);
      c->handbrake = 0;
      c->look = 0;
      break;
    case kControlFullThrottle: c->throttle = 1.0f; break;
    case kControlNetwork:
      hooks.network_controls(index, c);
      *c = car_controls_sanitised(*c);
      break;
    case kControlPlayerRetired:
      player_controls(car, c, true);
      c->throttle = 0.0f;
      c->brake = 0.25f;
      break;
    case kControlOtherRetired: c->brake = 0.25f; break;
    default: break;
  }
}

void steer_wheels(CarState* car, const CarControls& c) {
  const float s = std::fabs(c.steering);
  const float sign = c.steering < 0.0f ? -1.0f : 1.0f;
  float target;
  if (car->control_source != kControlComputer) {
    const float lock = car->steeringfarangleradians;
    // The graph takes the size of the input and gives a share of the lock, so the sign is put back
    // afterwards.
    target = graph_lookup(car_current_index, kGraphSteer, s) * lock * sign - car->steer_correction;
    target = clamp(target, -lock, lock);
  } else {
    // Input 0.9 gives 1 x 0.9 = 0.9 rad; input 0.45 gives 0.5 to the power 1.2, about 0.435, x 0.9
    // = 0.39 rad, so small inputs steer less than in proportion.
    target = std::pow(kAiSteerScale * s, 1.2f) * sign * kAiSteerLimit - car->steer_correction;
    target = clamp(target, -kAiSteerLimit, kAiSteerLimit);
  }
  // Done after the target is computed, so a kick moved here is first subtracted at the next call.
  // Toe is added after the clamp and may therefore take a wheel past the lock.
  car->steer_correction = car->steer_kick;
  car->steer_kick = 0.0f;
  car->wheels[kWheelFrontLeft].steer_angle = target + car->wheels[kWheelFrontLeft].toe;
  car->wheels[kWheelFrontRight].steer_angle = target + car->wheels[kWheelFrontRight].toe;
  car->wheels[kWheelRearLeft].steer_angle = car->wheels[kWheelRearLeft].toe;
  car->wheels[kWheelRearRight].steer_angle = car->wheels[kWheelRearRight].toe;
}

// --- Engine failure -----------------------------------------------------------

void engine_failure(CarState* car) {
  if (car->control_source != kControlPlayer || !car_physics_neighbours().engine_wear_enabled())
    return;
  const int level = race_settings().car_damage;
  if (level != 1 && level != 2) return;
  if (level == 2) {
    // One step at or below the limit sets the count back to 0, so only unbroken over-revving leads
    // to this failure.
    car->overrev_counter = car->engine_rpm > kOverRevRpm ? car->overrev_counter + 1 : 0;
    if (car->overrev_counter > kOverRevSteps) {
      car->engine_damage = 1.0;
      car->engine_damage_level = 1.0f;
      car->retired = 1;
      car->control_source = kControlNone;
    }
  }
  if (car->engine_rpm > kOverRevRpm) {
    // Wear per step runs in a straight line from 1e-7 at 8000 rpm to 1e-6 at 9500 and on beyond,
    // divided by the race length factor. The sum is a double because floats just below 1 lie about
    // 6e-8 apart, too coarse for such additions.
    const float x = (car->engine_rpm - kOverRevRpm) / 1500.0f;
    car->engine_damage += double((x * 1e-6f + (1.0f - x) * 1e-7f) / race_length_factor);
    if (car->engine_damage > 1.0) {
      car->engine_damage = 1.0;
      car->retired = 1;
      car->control_source = kControlPlayerRetired;
    }
    car->engine_damage_level = float(car->engine_damage);
  }
  // Added on each step that gets here, whatever the engine speed. A worn-out gearbox is reported
  // as full engine damage.
  car->gearbox_wear += double(1e-7f / race_length_factor);
  if (car->gearbox_wear > 1.0) {
    car->engine_damage = 1.0;
    car->engine_damage_level = 1.0f;
    car->retired = 1;
    car->control_source = kControlPlayerRetired;
  }
}

// --- Integration ----------------------------------------------------------------

void integrate(CarState* car) {
  // Forces are momentum per step, so they are added without a time factor, and cleared so that
  // they count once. The position below then moves with the updated momentum.
  car->momentum += car->force;
  car->force = {0, 0, 0};
  car_apply_torque_acc();
  const float k = car->velocity_scale * car->move_scale;
  const float p2 = length_sq(car->momentum);
  // The floor keeps the speed above zero even for a car at rest.
  car->speed = std::fmax(std::sqrt(p2) * car->inv_mass, 0.0001f);
  car->position += car->momentum * k;
  // A draft of 1 leaves the momentum as it is; otherwise the relative change grows with the square
  // of the momentum.
  car->momentum *= 1.0f + (car->draft - 1.0f) * car->air_density_translation * p2;
}

// Puts a car that left the track box back to its snapshot, and holds it
// below the top of the box. The top is 1.2 x max.y; for a box whose top is
// not above 0 it is max.y + 0.2 |max.y|, which keeps the hold above the box.
void hold_in_track_box(CarState* car) {
  const CarTrackBox& box = car_track_box;
  if (!box.set) return;
  const Vector3 p = car->position;
  // There is no test against the top here, since height is only capped. The cap below reads the
  // position again because the snapshot may just have replaced it.
  if (p.x > box.max.x + 50.0f || p.x < box.min.x - 50.0f || p.y < box.min.y - 50.0f ||
      p.z > box.max.z + 50.0f || p.z < box.min.z - 50.0f)
    car_apply_physics_snapshot(car, &car->snapshot);
  // A top of 100 gives 120. A top of -10 gives -8, where 1.2 x -10 = -12 would lie inside the box.
  const float top = box.max.y + 0.2f * std::fabs(box.max.y);
  if (car->position.y > top) car->position.y = top;
}

}  // namespace

// --- Forces -------------------------------------------------------------------

void car_add_force(CarState* car, Vector3 f) { car->force += f; }
void car_add_torque(CarState* car, Vector3 t) { car->torque += t; }

void car_add_force_at_point(CarState* car, Vector3 r, Vector3 f) {
  // r is measured from the car's position but in world axes, so the centre of gravity is turned
  // into world axes before the lever arm is taken.
  const Vector3 c = to_world(car->centre_of_gravity, car->right, car->up, car->forward);
  // The operand order, force first, sets the sign of all rotation here: car_rotate_about_axis
  // subtracts its cross product and car_point_momentum puts the arm first to match. Changing one
  // of them alone would reverse the spin.
  car->torque += cross(f, r - c);
  car->force += f;
}

void car_add_force_at_point_scaled(CarState* car, Vector3 r, Vector3 f, Vector3 s) {
  const Vector3 c = to_world(car->centre_of_gravity, car->right, car->up, car->forward);
  const Vector3 t = cross(f, r - c);
  // The scale works on the torque's world axes; the push on the car as a whole stays at full
  // strength.
  car->torque += Vector3{t.x * s.x, t.y * s.y, t.z * s.z};
  car->force += f;
}

void car_align_torque(Vector3 target, Vector3 v, float strength) {
  // Turns v towards the target. The torque fades to zero as they meet, and is also zero when they
  // are exactly opposite, because the cross product vanishes there.
  const Vector3 d = target - v;
  const float a = length(d) * strength;
  if (a != 0.0f) car_current->torque += cross(d, v) * a;
}

// --- Rigid body -------------------------------------------------------------------

Vector3 car_rotate_about_axis(Vector3 v, Vector3 axis, float angle) {
  // The part along the axis stays and the rest is turned, so the axis must have unit length. The
  // result is normalised to stop rounding errors building up over many steps, so this suits
  // directions, not offsets.
  const Vector3 p = axis * dot(v, axis);
  const Vector3 q = v - p;
  return normalised(p + q * std::cos(angle) - cross(axis, q) * std::sin(angle));
}

float car_axis_inertia(Vector3 axis) {
  const CarState* c = car_current;
  // The moments belong to the car's own axes, weighted by the squared share of each: an axis along
  // up gives just the y moment. It must be a unit vector.
  const float a = dot(axis, c->right), b = dot(axis, c->up), f = dot(axis, c->forward);
  return a * a * c->moment_of_inertia.x + b * b * c->moment_of_inertia.y +
         f * f * c->moment_of_inertia.z;
}

void car_integrate_rotation() {
  CarState* c = car_current;
  Vector3& L = c->angular_momentum;
  const float l = length(L);
  // Avoids dividing by a length near zero; so slight a spin is neither turned nor decayed.
  if (l <= 0.00001f) return;
  const Vector3 axis = L * (1.0f / l);
  const float inertia = car_axis_inertia(axis);
  // A car without inertia about the axis would turn without limit: it does
  // not turn (its momentum still decays below).
  if (inertia > 0.0f) {
    const float angle = l / inertia * c->move_scale;
    c->up = car_rotate_about_axis(c->up, axis, angle);
    c->forward = car_rotate_about_axis(c->forward, axis, angle);
    // Rebuilt from the other two instead of being rotated, so it stays perpendicular to both.
    c->right = cross(c->up, c->forward);
  }
  const float d = dot(L, c->up);
  L *= c->air_density_rotation;
  // Extra damping of the spin about the car's up axis, measured before the general decay. Using d
  // x |d| makes it quadratic while keeping its sign, so it opposes turning either way.
  if (c->wheels_on_ground >= 2) L -= c->up * (d * std::fabs(d) * c->y_axis_air_density_rotation);
}

void car_apply_force_acc() {
  car_current->momentum += car_current->force;
  car_current->force = {0, 0, 0};
}

void car_apply_torque_acc() {
  CarState* c = car_current;
  // Two unit normals more than 60 degrees apart pass the first test, and any unit normal passes
  // the second. Torque about the horizontal world axes is then quartered, while that about the
  // vertical stays whole.
  if (dot(c->ground_normal_low, c->ground_normal_high) < 0.5f && c->ground_normal_high.y > -1.5f) {
    c->torque.x *= 0.25f;
    c->torque.z *= 0.25f;
  }
  c->angular_momentum += c->torque;
  c->torque = {0, 0, 0};
}

Vector3 car_point_momentum(Vector3 L, Vector3 r, float t) {
  const CarState* c = car_current;
  // Only the distance from the spin axis adds motion; a point on the axis has the car's momentum.
  // spin_axis must already belong to L, which is why car_point_momenta sets it first.
  const Vector3 h = r - c->spin_axis * dot(c->spin_axis, r);
  if (h.x == 0.0f && h.y == 0.0f && h.z == 0.0f) return c->momentum;
  return c->momentum + cross(h, L) * t;
}

void car_point_momenta() {
  CarState* c = car_current;
  const Vector3 L = c->angular_momentum;
  c->spin_momentum = L;
  c->spin_magnitude = length(L);
  c->spin_axis = c->spin_magnitude != 0.0f ? L * (1.0f / c->spin_magnitude) : Vector3{0, 0, 0};
  if (c->spin_magnitude != 0.0f) {
    const float inertia = car_axis_inertia(c->spin_axis);
    // Angular momentum over inertia is the turning rate; times mass it puts a point's motion in
    // the same units as the car's momentum. Without inertia the spin adds nothing.
    const float t = inertia > 0.0f ? c->mass / inertia : 0.0f;
    for (CarWheel& w : c->wheels)
      w.point_momentum = car_point_momentum(L, w.travel_bottom_local, t);
    for (RoofSphere& s : c->roof_spheres) s.point_momentum = car_point_momentum(L, s.offset, t);
  } else {
    for (CarWheel& w : c->wheels) w.point_momentum = c->momentum;
    for (RoofSphere& s : c->roof_spheres) s.point_momentum = c->momentum;
  }
}

void car_wheel_geometry() {
  CarState* c = car_current;
  for (CarWheel& w : c->wheels) {
    w.mount = to_world(w.local_position, c->right, c->up, c->forward) + c->position;
    const float h = w.max_travel / 2.0f;
    w.travel_mid = w.mount - c->up * h;
    w.travel_bottom = w.mount - c->up * (2.0f * h);
    // Relative to the car's position but still in world axes, as the force and point momentum
    // functions expect.
    w.travel_bottom_local = w.travel_bottom - c->position;
  }
}

void car_wings() {
  CarState* c = car_current;
  const float v = c->speed;
  // speed is momentum over mass, so this division leaves a direction of about unit length.
  const Vector3 dir = v > 0.00001f ? c->momentum * (1.0f / (c->mass * v)) : Vector3{0, 0, 0};
  const float v2 = v * v;
  Vector3 r = to_world(c->wing_pos, c->right, c->up, c->forward) + c->forward * 2.0f;

  const Vector3 n =
      c->right * std::cos(c->side_wing_angle) + c->forward * std::sin(c->side_wing_angle);
  const float h = dot(n, dir);
  // The side force rises with h up to 0.5 and falls back to zero at 1: h = 0.4 gives 0.4, h = 0.8
  // gives 0.2, and negative values mirror this.
  const float o = (h > 0.5f ? 1.0f - h : (h < -0.5f ? -1.0f - h : h)) * c->side_wing_size * v2;
  car_add_force_at_point(c, r, c->right * -o);
  const float w = std::pow(std::fabs(h), 1.5f) * c->side_wing_size * v2 * 0.5f;
  car_add_force_at_point(c, r, dir * -w);

  // The side wing acts 2 units ahead of the wing position; the top wing acts at the position
  // itself.
  r -= c->forward * 2.0f;
  const float g = std::fabs(dot(c->forward, dir));
  const Vector3 q = (c->forward * (1.0f - g) + dir * g) * std::sin(c->top_wing_angle) +
                    c->up * std::cos(c->top_wing_angle);
  const float h2 = dot(q, dir);
  float lift;
  // The curve is odd and its pieces meet: at 0.5 both give about 0.39, and it returns to zero at
  // 1. Moving the constants of one branch alone would make the force jump.
  if (h2 > 0.5f)
    lift = 0.779f - 0.779f * h2;
  else if (h2 > 0.0f)
    lift = 0.268f * std::sqrt(h2) + 0.4f * h2;
  else if (h2 >= -0.5f)
    lift = 0.4f * h2 - 0.268f * std::sqrt(-h2);
  else
    lift = -0.779f - 0.779f * h2;
  car_add_force_at_point(c, r, c->up * (-lift * c->top_wing_size * v2));

  const float drag = std::pow(std::fabs(h2), 1.5f) * c->top_wing_size * v2 * 0.3f;
  // 0 for a car near level, 1 when its right or forward axis is vertical; right.y = 0.85 gives
  // 0.5. It shifts the static weight from the car's own down direction to the world's, so a car on
  // its side is still pulled to the ground.
  const float tilt = clamp(std::fmax((std::fabs(c->right.y) - 0.7f) * 3.3333333f,
                                     (std::fabs(c->forward.y) - 0.6f) * 2.5f),
                           0.0f, 1.0f);
  const Vector3 f = dir * -drag - c->up * ((1.0f - tilt) * c->static_weight) -
                    Vector3{0, 1, 0} * (tilt * c->static_weight);
  car_add_force_at_point(c, r, f);
}

void car_rollover() {
  CarState* c = car_current;
  if (car_contact_count > 0 && c->rollover_counter >= 0) {
    // Two up here and one down at the end make a net gain of 1 per step with contact and a loss of
    // 1 without. The 240th contact step in a row from zero turns the counter negative.
    c->rollover_counter += 2;
    if (c->rollover_counter > 240) c->rollover_counter = -1;
  }
  if (c->rollover_counter < 0) {
    if (c->righting) {
      // The pull weakens as the car spins faster: strength 100 at rest, 10 at an angular momentum
      // of 18.
      car_align_torque({0, 1, 0}, c->up, 200.0f / (length(c->angular_momentum) + 2.0f));
    } else if (c->up.y <= 0.0f && c->control_source != kControlNetwork) {
      c->retired = 1;
      c->control_source = retired_source(c);
    }
    c->rollover_counter -= 1;
    // The negative phase lasts 200 steps, then counting starts afresh.
    if (c->rollover_counter < -200) c->rollover_counter = 0;
  }
  if (c->rollover_counter > 0) c->rollover_counter -= 1;
}

void car_update_reference_point() {
  car_current->reference_point = car_current->position + car_current->ground_offset_sum;
}

void car_finish_impacts() {
  CarState* c = car_current;
  if (c->impact_source == 0) c->impact_terrain = -1;
  // Bit 0x100 marks a wheel as the source, with its index in the low seven bits; the remainder
  // keeps that index inside the array.
  if (c->impact_source & 0x100)
    c->impact_terrain = c->wheels[(c->impact_source & 0x7F) % kCarWheels].terrain;
  c->impact_direction = normalised(c->impact_direction);
  c->impact = c->impact_candidate;
}

void car_reset_motion(CarState* car) {
  car_clear_dynamics(car);
  // The caller sets the new position first. With the previous points equal to it, the core pass
  // does not sweep from the old place to the new one.
  car->prev_position = car->prev_core_world = car->core_world = car->position;
  car_place_contact_points(car);
  // The forces gathered at the old place are not the new place's.
  car->force = car->torque = {0, 0, 0};
}

// --- Controls ---------------------------------------------------------------

float car_ramp_throttle(float a, float b) {
  float& t = car_pedal_throttle;
  // a is the throttle input and b the brake input. The value rises by 0.25 a call, so a full press
  // takes four calls. On release it falls at the same rate, or at once when the other pedal is
  // down, but not below a, so a held pedal keeps its value.
  if (t >= a) {
    t = b > 0.0f ? 0.0f : t - 0.25f;
    if (!(t >= a)) t = a;
  } else {
    t += 0.25f;
    if (t > a) t = a;
  }
  return t;
}

float car_ramp_brake(float a, float b) {
  float& t = car_pedal_brake;
  // The throttle ramp mirrored: here b is followed and a is the opposing pedal.
  if (t >= b) {
    t = a > 0.0f ? 0.0f : t - 0.25f;
    if (!(t >= b)) t = b;
  } else {
    t += 0.25f;
    if (t > b) t = b;
  }
  return t;
}

void car_reset_player_controls() {
  steer_state = 0.0f;
  steer_counter = 0;
  reverse_hold = 0;
  car_pedal_throttle = car_pedal_brake = 0.0f;
}

float car_filter_keyboard_steering(float x) {
  float& s = steer_state;
  if (x != s)
    ++steer_counter;
  else
    steer_counter = 0;
  // The step grows the longer the input differs from the state, from 0.0504 on the first call to
  // the cap of 0.18 after 325.
  const float b = std::fmin(0.05f + 0.0004f * float(steer_counter), 0.18f);
  float result;
  // Moving back to the centre uses the full step. Moving outwards scales it by the cube of 1 - 0.9
  // x the deflection: about 0.17 at half lock and 0.001 at full. The result stops at x, so it
  // cannot overshoot.
  if (x <= s) {
    const float k = 1.0f + 0.9f * s;
    const float next = s > 0.0f ? s - b : s - b * (k * k * k);
    result = x <= next ? next : x;
  } else {
    const float k = 1.0f - 0.9f * s;
    const float next = s >= 0.0f ? s + b * (k * k * k) : s + b;
    result = x >= next ? next : x;
  }
  s = result;
  return result;
}

// --- Faces and casts ------------------------------------------------------------

void car_collect_faces() {
  CarState* c = car_current;
  ensure_touched_lists();
  // Centred halfway along the step's movement, so faces near both the old and the new place are
  // considered.
  const Vector3 centre = (c->prev_position + c->position) * 0.5f;
  const ViewHierNode* root = QS2_GetViewHierRoot();
  car_face_count = 0;
  if (root) {
    QS2_SetTouchedObjectList(&touched[car_current_index]);
    QS2_CollectFacesInSphere(root, car_faces, &car_face_count, kQS2FaceListSize,
                             c->bounding_radius * c->bounding_radius, &centre, nullptr);
    QS2_SetTouchedObjectList(nullptr);
  }
  for (int i = 0; i < car_face_count; ++i) car_faces[i].user = 0;
  c->faces_collected = 1;
}

void car_flag_faces_behind(Vector3 point) {
  for (int i = 0; i < car_face_count; ++i) {
    FaceContact& f = car_faces[i];
    const Vector3 v0 = f.face->vertex[0]->position;
    // Faces whose front does not look at the point are marked and the casts skip them. The marks
    // stay until the next call, so they must be renewed when the reference point changes.
    f.user = dot(point - v0, f.normal) > 0.0f ? 0u : 1u;
  }
}

CarCast car_sphere_cast(Vector3 centre, float radius, Vector3 bound_centre, float bound_radius,
                        float limit) {
  // Each cast starts the list again, so its penetrations must be used before another cast.
  car_penetration_count = 0;
  CarCast best{-1, limit};
  const float bound_sq = bound_radius * bound_radius;
  const auto outside_box = car_physics_neighbours().point_outside_box;
  for (int i = 0; i < car_face_count; ++i) {
    const FaceContact& f = car_faces[i];
    if (f.user) continue;
    // The cheap box pre-test first: a face outside the box grown by the
    // bound radius cannot touch the bound sphere.
    if (outside_box(&bound_centre, &f, bound_radius)) continue;
    if (!QS2_BoxTouchesSphere(f.box_min, f.box_max, &bound_centre, bound_sq)) continue;
    const float reach = best.distance > 0.0f ? best.distance : 0.0f;
    const float d = QS2_PointFaceDistance(&centre, &f, radius, reach);
    // At most one entry per collected face, so the list, as long as the face array, cannot
    // overflow.
    if (d < 0.0f) car_penetrations[car_penetration_count++] = {i, d};
    // Until a penetration is found the smallest distance wins; after that the shallowest
    // penetration does. Distances -0.3, -0.1, -0.2 in that order end at -0.1. The face stays -1
    // when nothing beats the limit.
    if (best.distance >= 0.0f) {
      if (d < best.distance) best = {i, d};
    } else if (d < 0.0f && d > best.distance) {
      best = {i, d};
    }
  }
  return best;
}

CarCast car_segment_cast(Vector3 from, Vector3 to) {
  QS2_SetTouchedObjectList(nullptr);
  const Vector3 mid = (from + to) * 0.5f;
  // The bound sphere covers the segment with 0.5 to spare at each end: a length of 3 gives radius
  // 2. It only picks candidate faces; the distance is measured at `to`.
  return car_sphere_cast(to, kSegmentRadius, mid, (length(to - from) + 1.0f) / 2.0f, kCastLimit);
}

void car_core_pass() {
  CarState* c = car_current;
  c->core_world = to_world(c->core_base, c->right, c->up, c->forward) + c->position;
  car_collect_faces();
  // Judged from the old core position, so a face crossed during this step still counts as facing
  // the car.
  car_flag_faces_behind(c->prev_core_world);
  const Vector3 from = c->prev_core_world;
  CarCast hit = car_segment_cast(from, c->core_world);
  if (hit.face < 0 || hit.distance >= 0.0f) {
    c->core_fraction = 0.5f;
    return;
  }
  // A distance of -0.2 makes t -0.25, which moves the core 0.25 out along the normal: the depth
  // plus a margin of 0.05.
  const float t = hit.distance - 0.05f;
  const Vector3 target = c->core_world - car_faces[hit.face].normal * t;
  hit = car_segment_cast(from, target);
  if (hit.face < 0 || hit.distance >= 0.0f) {
    c->position += target - c->core_world;
    c->core_world = target;
    c->core_fraction = 0.5f;
    return;
  }
  // When pushing out fails, the core tries part of the way from the old place. The car's position
  // is shifted by the same amount as the core, so the two stay together.
  const Vector3 q = from + (c->core_world - from) * c->core_fraction;
  hit = car_segment_cast(from, q);
  if (hit.face < 0 || hit.distance >= 0.0f) {
    c->position += q - c->core_world;
    c->core_world = q;
    c->core_fraction = 0.5f;
    return;
  }
  c->position += from - c->core_world;
  c->core_world = from;
  // Repeated failures halve the share from 0.5; the sixth in a row takes it below 0.01 and so to
  // 0, which retries the old place itself. A successful move restores 0.5.
  c->core_fraction *= 0.5f;
  if (c->core_fraction < 0.01f) c->core_fraction = 0.0f;
}

void car_empty_touched_lists() {
  ensure_touched_lists();
  for (PoolList& list : touched) QS2_ListEmpty(&list);
}

// --- The step ---------------------------------------------------------------------

void car_begin_step(CarState* car) {
  car->impact = -1.0f;
  car->skid_level = -1.0f;
  car->impact_terrain = -1;
  car->dominant_terrain = -1;
  car->last_speed = -1.0f;
  car->impact_candidate = -2.0f;
  car->impact_source = 0;
  // These copies must be taken before anything moves, as the collision sweep starts from them.
  car->prev_position = car->position;
  car->prev_core_world = car->core_world;
  for (BodyPoint& b : car->body_points) b.prev_world = b.world;
  car->impact_direction = {0, 0, 0};
  float moved = 0.0f;
  for (CarWheel& w : car->wheels) {
    w.prev_travel_mid = w.travel_mid;
    moved += std::fabs(w.extension - w.prev_extension);
    w.prev_extension = w.extension;
  }
  // A running average: with four wheels, 0.0625 x the sum is a quarter of the mean movement, added
  // to three quarters of the old value.
  car->suspension_activity = 0.75f * car->suspension_activity + 0.0625f * moved;
  for (RoofSphere& s : car->roof_spheres) s.prev_world = s.world;
}

void car_simulate(CarState* car) {
  const CarPhysicsNeighbours& hooks = car_physics_neighbours();
  car_begin_step(car);
  engine_failure(car);
  hooks.ai_track_lines(car_current_index);
  read_controls(car, &car_step_controls);
  car->throttle = car_step_controls.throttle;
  car->steer_input = car_step_controls.steering;
  steer_wheels(car, car_step_controls);
  for (CarWheel& w : car->wheels) {
    w.on_ground = 0;
    w.bottomed = 0;
  }
  for (RoofSphere& s : car->roof_spheres) {
    s.in_contact = 0;
    s.offset = to_world(s.base, car->right, car->up, car->forward);
    s.world = s.offset + car->position;
  }
  // Runs before the car moves, so these wheel points, like the roof offsets above, belong to the
  // pose at the start of the step.
  car_wheel_geometry();
  integrate(car);
  hold_in_track_box(car);
  car_integrate_rotation();
  car_core_pass();
  // Added and folded in before the point momenta are worked out, so the contact code sees motion
  // that includes this step's gravity. The same folding takes up any force a snapshot restored in
  // hold_in_track_box.
  car->force.y -= gravity_force * car->mass;
  car_apply_force_acc();
  car_apply_torque_acc();
  car_point_momenta();
  car_wheel_rebound();
  if (!car->faces_collected) car_collect_faces();
  // The core has moved since the core pass set the marks, so the faces are judged again from its
  // new place.
  car_flag_faces_behind(car->core_world);
  car_wheel_contacts();
  // Cleared after the wheel contacts and before the roof and body ones, so the count read by
  // car_rollover leaves out anything counted earlier.
  car_contact_count = 0;
  car_roof_contacts();
  car_body_contacts();
  car_rollover();
  car_wings();
  car_drivetrain();
  car_tyre_forces();
  car_apply_pending_spin();
  if (car_snapshot_reload) car_load_physics_snapshot(car_current_index, car_current_index);
  // Comes after the possible reload, so the reference point follows the car's final position.
  car_update_reference_point();
  car_finish_impacts();
  if (car->record_controls) hooks.control_record_append(car_current_index, &car_step_controls);
  if (car->record_path) hooks.path_record_store(car_current_index);
  car_tyre_wear();
}

void car_after_step(CarState* car) {
  const CarPhysicsNeighbours& hooks = car_physics_neighbours();
  // Momentum lost since the last call, then expressed in the car's axes: braking forwards gives a
  // positive z.
  const Vector3 dw = car->prev_momentum - car->momentum;
  const Vector3 d{dot(dw, car->right), dot(dw, car->up), dot(dw, car->forward)};
  // Sideways and lengthways changes together must exceed 10, since the sum is squared. Vertically
  // the limits differ: 50 for momentum lost upwards, 30 for momentum gained, as in a landing.
  if (car_contact_count > 2 || d.x * d.x + d.z * d.z > 100.0f || d.y > 50.0f || d.y < -30.0f) {
    const Vector3 direction = d * -car->inv_mass;
    const float m = length(direction);
    hooks.damage_apply_impact(car, &d, &direction, m, kImpactThreshold);
    // At this damage level a car resting on more than two contacts is hit only when upside down
    // and not yet retired, and then by its whole tolerance.
    if (car_contact_count > 2 && race_settings().car_damage == 2) {
      if (car->up.y < 0.0f && !car->retired && car->control_source != kControlNetwork)
        hooks.damage_hit(car, &d, car->damage_tolerance);
    } else if (car->control_source != kControlNetwork) {
      hooks.damage_hit(car, &d, 2.0f * m);
    }
  } else {
    car->impact_now = 0.0f;
  }
  // Saved after the damage hooks have run, so the next comparison starts from the momentum they
  // leave.
  car->prev_momentum = car->momentum;
  car->engine_damage_level = float(car->engine_damage);
}

// --- Checks and test support --------------------------------------------------

namespace {

bool finite(Vector3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

int car_state_is_finite(const CarState& c) {
  // Covers the fields listed here and below, not the whole record: wheel mounts and roof spheres,
  // for example, are not tested. New simulation state must be added by hand to be checked.
  const Vector3 vectors[] = {c.right,
                             c.up,
                             c.forward,
                             c.position,
                             c.angular_momentum,
                             c.momentum,
                             c.torque,
                             c.force,
                             c.reference_point,
                             c.impact_direction,
                             c.core_world,
                             c.rear_tyre_force,
                             c.ground_offset_sum};
  for (const Vector3& v : vectors)
    if (!finite(v)) return 0;
  const float floats[] = {
      c.engine_rpm,          c.impact,           c.skid_level,      c.speed,
      c.suspension_activity, c.last_speed,       c.draft,           c.steer_correction,
      c.steer_kick,          c.front_spin_angle, c.rear_spin_angle, c.throttle,
      c.steer_input,         c.arcade_power,     c.front_slip_sum,  c.rear_slip_sum,
      c.heading_alignment};
  for (float f : floats)
    if (!std::isfinite(f)) return 0;
  for (const CarWheel& w : c.wheels) {
    const float wf[] = {w.extension,  w.steer_angle,  w.spin,          w.suspension_force,
                        w.slip_speed, w.pending_spin, w.bump_stiffness};
    for (float f : wf)
      if (!std::isfinite(f)) return 0;
    if (!finite(w.point_momentum) || !finite(w.contact_world) || !finite(w.suspension_force_vector))
      return 0;
  }
  return 1;
}

void car_step_test_reset() {
  car_step_controls = CarControls{};
  car_contact_count = 0;
  car_face_count = 0;
  car_penetration_count = 0;
  steer_state = 0.0f;
  steer_counter = 0;
  reverse_hold = 0;
  // The engine's list pool may have been made again: forget the old nodes.
  for (PoolList& list : touched) QS2_ListInit(&list);
  touched_ready = true;
}
