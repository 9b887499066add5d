/*
 * Drives a computer car for one step: it picks a racing line, measures the car against that line,
 * the other cars and the left boundary, and turns the result into throttle, brake and steering.
 * ai_step runs the stages in order, and they pass their results through the car's AiDriver record.
 * Choosing a line uses the car ahead as sensed in the previous step, while ai_control uses what
 * ai_sense has just written. The brake demand gathers the largest request of a step and is cleared
 * once ai_control has used it. ai_fill_car_physics hands the entry points to the car physics.
 */
#include "ai/ai_control.h"

#include <algorithm>
#include <cmath>

#include "QS2/collision.h"
#include "ai/ai.h"
#include "ai/ai_hooks.h"
#include "ai/ai_vec.h"
#include "core/numeric.h"
#include "race/car.h"
#include "race/car_step.h"

using namespace ai_vec;

namespace {

// World units of look-ahead per unit of the a and b distances.
constexpr float kLookAheadScale = 185.0f;
// Progress of a line change per step.
constexpr float kSwitchRate = 0.007f;
// Physics frames at the start in which every driver runs at full throttle.
constexpr int kLaunchFrames = 120;
// Steps without progress along the line before a driver backs out, and
// the steps it then backs out for.
constexpr int kStuckSteps = 800;
constexpr int kReverseSteps = 200;
constexpr float kSteerLimit = 0.9f;
// Largest distance of the new steering from the car's steer_input, so going from 0 to full lock
// takes at least three steps.
constexpr float kSteerRate = 0.3f;

AiDriver* driver_of(int car) {
  return car >= 0 && car < ai_driver_count ? &ai_drivers[car] : nullptr;
}

// A NaN comes out as lo, because fmax returns its other operand.
float clampf(float v, float lo, float hi) { return std::fmin(std::fmax(v, lo), hi); }

int wrap(int i, int n) {
  i %= n;
  return i < 0 ? i + n : i;
}

// The velocity frame of the car: u the momentum direction, L = u x up.
struct Frame {
  Vector3 right, forward, u, l;
  // Angle of x away from the car's nose, in radians, positive to the right; velocity() measures
  // the same way from the direction of travel.
  float heading(const Vector3& x) const { return std::atan2(dot(right, x), dot(forward, x)); }
  float velocity(const Vector3& x) const { return std::atan2(dot(l, x), dot(u, x)); }
};

// What one line gives at the car.
struct LookAhead {
  // ai_sense adds these up field by field with weights while a car is between two lines.
  Vector3 a, b;    // look-ahead points, relative to the car
  Vector3 da, db;  // their directions
  float speed;     // speed value at the car
  float power;     // 2^gain at the car
  float dot;       // -(forward . line direction)
};

// Straight distance from point i to the next one, with the last point joined to the first.
float chord(const AiLine& line, int i) {
  return length(sub(line.points[wrap(i + 1, line.count)].position,
                    line.points[wrap(i, line.count)].position));
}

// The point `distance` on from the end of segment `index`, walking on.
AiLinePoint walk(int line_index, int index, float t, float distance) {
  const AiLine& line = ai_lines[line_index];
  int g = index;
  // What remains of the distance beyond the end of this segment; it is negative when the goal lies
  // within it. With chords of 50, t = 0.4 and distance 70 it is 40, the next chord takes it to
  // -10, and the result is t = 40 / 50 = 0.8 there.
  float left = (t - 1) * chord(line, g) + distance;
  // The count ends the walk after one lap, even if points coincide and their chords are 0.
  for (int k = 0; k < line.count && left >= 0; ++k) {
    g = wrap(g + 1, line.count);
    left -= chord(line, g);
  }
  const float len = chord(line, g);
  return ai_line_point(line_index, g, len > 0 ? (len + left) / len : 0.0f);
}

// Before `end_interp` the look-ahead points lie on the straight start line.
void blend_start(const AiDriver& d, const AiLine& line, const CarState& c, float distance,
                 AiLinePoint* p) {
  const int frame = ai_neighbours().physics_frame();
  if (frame >= line.end_interp) return;
  // Equal marks: the line from the start.
  const float f =
      line.end_interp > line.start_interp
          ? float(frame - line.start_interp) / float(line.end_interp - line.start_interp)
          : 1.0f;
  const float ex = c.position.x - d.start_position[0], ez = c.position.z - d.start_position[1];
  // The goal on the start line is as far ahead as the car has already come plus the look-ahead, so
  // it keeps moving with the car. Only x and z are replaced; the height stays that of the line.
  const float along = std::sqrt(ex * ex + ez * ez) + distance;
  const float sx = d.start_position[0] + d.start_direction[0] * along;
  const float sz = d.start_position[1] + d.start_direction[1] * along;
  // With marks 30 and 60, frames before 30 use the start line alone and frame 45 mixes both halves
  // equally.
  if (f < 0) {
    p->position.x = sx;
    p->position.z = sz;
    p->direction.x = d.start_direction[0];
    p->direction.z = d.start_direction[1];
  } else {
    p->position.x = (1 - f) * sx + f * p->position.x;
    p->position.z = (1 - f) * sz + f * p->position.z;
    p->direction.x = (1 - f) * d.start_direction[0] + f * p->direction.x;
    p->direction.z = (1 - f) * d.start_direction[1] + f * p->direction.z;
  }
}

LookAhead line_lookahead(AiDriver& d, const CarState& c, int line_index, int index, float t,
                         float a, float b, float weight) {
  const AiLine& line = ai_lines[line_index];
  const AiLinePoint here = ai_line_point(line_index, index, t);
  LookAhead out{};
  // -1 when the car faces along the line and positive when it faces against it; ai_sense turns it
  // into a brake demand.
  out.dot = -dot(c.forward, here.direction);
  out.speed = here.speed_value;
  out.power = std::exp2(here.gain);
  const Vector3 r = sub(here.position, c.position);
  // A running sum that ai_sense zeroes before the first line, so during a line change the second
  // line sees both shares.
  d.lateral_sum += weight * (r.z * here.direction.x - here.direction.z * r.x);

  // The line point is behind: steer against drifting off the line into the
  // bend of the next two points.
  if (dot(c.momentum, r) < 0) {
    const Vector3& d1 = line.points[wrap(index + 1, line.count)].direction;
    const Vector3& d2 = line.points[wrap(index + 2, line.count)].direction;
    // Shows how the line bends between the two points. After the sign flip below, a positive v
    // means that the car is on the side the line bends towards.
    float v = d1.x * d2.z - d2.x * d1.z;
    float s = 1;
    if (d.lateral_sum > 0) {
      v = -v;
      s = -1;
    }
    const float moving = c.speed * c.mass;
    if (v > 0 && moving > 0) {
      // Grows with the square of the bend and with the angle between travel and line. The bias
      // adds to ray_steer step after step until ai_control overwrites it at the next side probe.
      const float bend = 50 * v * v * (1 - dot(c.momentum, here.direction) / moving);
      if (bend > 0) d.ray_steer -= s * std::fmin(bend, 0.8f);
    }
  }

  AiLinePoint pa = walk(line_index, index, t, a * kLookAheadScale);
  AiLinePoint pb = walk(line_index, index, t, b * kLookAheadScale);
  blend_start(d, line, c, a * kLookAheadScale, &pa);
  blend_start(d, line, c, b * kLookAheadScale, &pb);
  out.a = sub(pa.position, c.position);
  out.b = sub(pb.position, c.position);
  out.da = pa.direction;
  out.db = pb.direction;
  return out;
}

void boundary_push(AiDriver& d, CarState& c, int index, int line, float t) {
  const AiLinePoint q = ai_line_point(line, index, t);
  const Vector3& dir = q.direction;
  // Same measure as ai_line_side with the opposite sign: positive when the car is over the
  // boundary.
  const float s = dir.z * (q.position.x - c.position.x) - dir.x * (q.position.z - c.position.z);
  if (s <= 0) {
    d.wall_push = 0;
    return;
  }
  // Outward momentum strengthens the push: 10 units over with none gives 0.1, and with an outward
  // momentum of 4 it gives 0.7.
  d.wall_push = (std::fmax(0.0f, dir.x * c.momentum.z - dir.z * c.momentum.x) * 0.015f + 0.01f) * s;
  d.wall_normal[0] = -dir.z;
  d.wall_normal[1] = dir.x;
  // The force uses the full push; the cap comes afterwards and limits just the shares taken by
  // steering, brake demand and ai_push_cars.
  car_add_force(&c, {2 * d.wall_push * dir.z, 0, -2 * d.wall_push * dir.x});
  d.wall_push = std::fmin(d.wall_push, 0.75f);
  d.brake_demand = std::fmax(d.brake_demand, d.wall_push);
}

// The share of the field ahead of the car, 0 for the leader.
float field_share(int car) {
  const AiNeighbours& n = ai_neighbours();
  const int tracked = n.tracked_cars();
  const int position = n.car_position(car);
  return tracked > 0 && position > 0 ? float(position) / float(tracked) : 0.0f;
}

int switch_time(int target, float p) {
  const float span = target == 1 ? (1 - p) * 18 + p * 42 : (1 - p) * 100 + p * 40;
  return clamp_to_int(ai_random_unit() * span * 50);
}

// Cars ahead: the brake demand of the dangerous ones and the nearest one.
void sense_cars_ahead(AiDriver& d, const CarState& c, int car) {
  int nearest = -1;
  float nearest_d2 = 0;
  // A car that is almost standing skips the search, so it ends up with no car ahead.
  if (c.speed > 0.1f)
    for (int j = 0; j < car_count; ++j) {
      if (j == car || cars[j].motion_mode == kMotionOut) continue;
      const CarState& o = cars[j];
      const Vector3 r = sub(o.position, c.position);
      if (!(dot(c.forward, r) > 0)) continue;
      const float d2 = length2(r);
      if (d2 < 40000) {
        const float dist = std::fmax(std::sqrt(d2), 0.0001f);
        const Vector3 n = scale(r, 1 / dist);
        const float cosine = dot(c.forward, r) / dist;
        // Straight ahead this is 42 / distance - 1: nothing from 42 units on, and 1 at 21 units.
        // Cars outside a cone of about 53 degrees add nothing here.
        float danger = cosine <= 0.6f ? 0.0f : std::fmax(0.0f, (cosine - 0.4f) * 70 / dist - 1);
        const float closing = dot(sub(c.momentum, o.momentum), n);
        const float head = dot(c.forward, n);
        const float k = closing / dist + 6 * head / dist;
        const float m2 = c.momentum.x * c.momentum.x + c.momentum.z * c.momentum.z;
        if (k > 0.5f && m2 > 0) {
          // How far the other car lies to the side of the line of travel, scaled by distance over
          // momentum, so the same offset counts as wider for a far car or a slow approach.
          const float across = ((c.position.z - o.position.z) * c.momentum.x -
                                (c.position.x - o.position.x) * c.momentum.z) *
                               dist / m2;
          if (std::fabs(across) < 9)
            danger += (0.9f * head + 0.1f) * (closing + 30) * (k - 0.5f) * 0.04f;
        }
        // The most dangerous car sets the demand; the demands are not added together.
        d.brake_demand = std::fmax(d.brake_demand, danger);
      }
      if (d2 > 0 && d2 < 1e8f && (nearest < 0 || d2 < nearest_d2)) {
        nearest = j;
        nearest_d2 = d2;
      }
    }
  if (nearest < 0) {
    // The stored distance and direction keep their old values, so they may be read only while
    // car_ahead is not negative.
    d.car_ahead = -1;
    d.sense_closing = 0;
    d.car_ahead_steer = 0;
    return;
  }
  const CarState& o = cars[nearest];
  const Vector3 r = sub(o.position, c.position);
  float dist = std::fmax(std::sqrt(nearest_d2), 0.0001f);
  d.car_ahead = nearest;
  d.car_ahead_distance2 = nearest_d2;
  d.car_ahead_direction = scale(r, 1 / dist);
  // Raised to 1 only after the direction has been worked out, so the power below stays within
  // bounds without bending the direction.
  dist = std::fmax(dist, 1.0f);
  // Closing in raises the value: 20 of closing momentum at 50 units gives 80 / 109, about 0.73. It
  // turns negative once the other car pulls away by more than about 6.7.
  const float q = (10 - 1.5f * dot(sub(o.momentum, c.momentum), d.car_ahead_direction)) * 2 /
                  std::pow(dist, 1.2f);
  d.sense_closing = q > 0 ? std::fmin(q, 2.0f) : q;
  // The bias changes sign at 50 units: 0.09 at a distance of 10, -0.09 at 90, and none beyond 100.
  d.car_ahead_steer = dist <= 100 ? (50 - dist) * 0.00225f : 0.0f;
}

}  // namespace

void ai_step(CarControls* controls, int car) {
  if (!controls || !driver_of(car)) return;
  // Has to come first, because it sets the yaw gain, throttle cap and speed scale that the later
  // stages use.
  ai_update_pace(car);
  ai_choose_line(car);
  ai_sense(car);
  ai_control(controls, car);
}

void ai_sense(int car) {
  AiDriver* dp = driver_of(car);
  if (!dp) return;
  AiDriver& d = *dp;
  CarState& c = cars[car];
  d.sense_front_slip = c.front_slide_side * c.front_slip_sum;
  d.sense_rear_slip = std::fmin(c.rear_slip_sum, 4.0f);

  // The look-ahead grows faster than the speed. With a sensor mod of 0.55, b reaches about 2 units
  // ahead at rest and about 145 at speed 4.
  const float s = c.speed, z = 0.37f * s + 0.03f;
  const float root = std::sqrt(std::fmax(s, 0.0f));
  const float a =
      std::fabs(ai_general_sensor_mod * (0.2f * root + 0.25f) *
                ((0.8f * c.speed_blend + 0.2f * c.simulation_excess) * 0.4f + 0.6f) * z * 0.7f);
  const float b = std::fabs(ai_general_sensor_mod * (0.175f * root + 1) * z * 0.7f);

  // Line changes of their own accord.
  d.switch_timer -= 1;
  const float p = field_share(car);
  // A free change starts only when none is running; the timer also counts down during a change.
  if (d.switch_progress <= 0 && d.switch_timer < 0) {
    if (d.line_target == 0) {
      d.line_current = 0;
      d.line_target = 1;
      d.switch_timer = switch_time(1, p);
    } else {
      d.line_current = 1;
      d.line_target = 0;
      d.switch_timer = switch_time(0, p);
    }
    // Any value above 0 marks a change as running, so the block below picks it up in this same
    // step. A change takes some 140 steps.
    d.switch_progress += kSwitchRate;
  }
  bool both = false;
  if (d.switch_progress > 0) {
    // A target line without enough points is replaced by the current one, so the change runs out
    // without moving the car.
    if (ai_lines[d.line_target].count < 2) d.line_target = d.line_current;
    d.switch_progress += kSwitchRate;
    if (d.switch_progress >= 1) {
      d.switch_progress = 0;
      d.line_current = d.line_target;
    } else {
      both = true;
    }
  }

  LookAhead sum{};
  // Works as an offset to the brake demand: a demand appears only once the car points almost at
  // right angles to the line or worse. Without a usable line it is the whole demand.
  sum.dot = 0.05f;
  if (ai_lines[d.line_current].count >= 2) {
    d.lateral_sum = 0;
    const int lines[2] = {d.line_current, d.line_target};
    const float weights[2] = {1 - d.switch_progress, d.switch_progress};
    for (int k = 0; k < (both ? 2 : 1); ++k) {
      if (ai_lines[lines[k]].count < 2) continue;
      int index;
      float t;
      ai_line_param(c.position, lines[k], d.track[lines[k]], &index, &t);
      const float w = both ? weights[k] : 1.0f;
      const LookAhead l = line_lookahead(d, c, lines[k], index, t, a, b, w);
      sum.a = add(sum.a, scale(l.a, w));
      sum.b = add(sum.b, scale(l.b, w));
      sum.da = add(sum.da, scale(l.da, w));
      sum.db = add(sum.db, scale(l.db, w));
      sum.speed += l.speed * w;
      sum.power += l.power * w;
      sum.dot += l.dot * w;
    }
    d.line_speed = sum.speed;
  }

  Frame f;
  f.right = c.right;
  f.forward = c.forward;
  f.u = unit(c.momentum);
  f.l = cross(f.u, c.up);
  // With no usable line this is 0, which also zeroes the line angles below.
  const float w = sum.power;
  d.sense_slip = std::atan2(dot(c.forward, f.l), dot(c.forward, f.u));
  d.sense_a_heading = f.heading(sum.a) * w;
  d.sense_b_heading = f.heading(sum.b) * w;
  d.sense_a_velocity = f.velocity(sum.a) * w;
  d.sense_b_velocity = f.velocity(sum.b) * w;
  d.sense_a_dir_velocity = f.velocity(sum.da) * w;
  d.sense_b_dir_velocity = f.velocity(sum.db) * w;
  d.sense_up_y = c.up.y;
  // Close to the sine of the turn since the previous step, times the gain, so previous_right may
  // be replaced only after this.
  d.sense_yaw = dot(d.previous_right, c.forward) * d.yaw_gain;

  sense_cars_ahead(d, c, car);

  if (ai_lines[2].count > 0) {
    int index;
    float t;
    ai_line_param(c.position, 2, d.track[2], &index, &t);
    boundary_push(d, c, index, 2, t);
  } else {
    d.wall_push = 0;
  }
  d.brake_demand = std::fmax(d.brake_demand, sum.dot);
  d.previous_right = c.right;
}

// Casts a ray 25 units long ahead and to the right and measures how much of it lies behind the
// hit: a hit after 15 units gives 10. Growth since the last call adds 3.125 per unit, so calling
// it more often changes the result. car must have a driver.
float ai_side_probe(int car) {
  AiDriver& d = ai_drivers[car];
  const CarState& c = cars[car];
  const Vector3 start = add(c.position, c.up);
  const Vector3 ray = add(scale(c.right, 20), scale(c.forward, 15));
  Face* face = nullptr;
  Vector3 hit{};
  QS2_RayCast(&start, &ray, &face, &hit);
  const float beyond = face ? length(sub(add(start, ray), hit)) : 0.0f;
  const float rise = std::fmax(0.0f, (beyond - d.probe_last) * 3.125f);
  d.probe_last = beyond;
  return ((1 - std::fmin(1.0f, d.throttle_cap)) + (1 - 0.5f * c.speed_blend) + 0.3f) * beyond +
         rise;
}

// Answers whether line a is the freer one: the car ahead must be closer to line b than to line a.
// Without a driver ahead the answer is 0.
int ai_line_change_safe(int car, int a, int b) {
  const AiDriver& d = ai_drivers[car];
  const AiDriver* ahead = driver_of(d.car_ahead);
  if (!ahead) return 0;
  const Vector3& at = cars[d.car_ahead].position;
  int index;
  float t;
  ai_line_param(at, a, ahead->track[a], &index, &t);
  const float sa = ai_line_side(index, a, t, at);
  Vector3 right = cars[car].right;
  // Turns the vector to the side of the car ahead on which line a lies. If that car is within
  // about 41 degrees of this side, it is alongside and in the way.
  if (sa > 0) right = scale(right, -1);
  if (dot(right, d.car_ahead_direction) > 0.75f) return 0;
  ai_line_param(at, b, ahead->track[b], &index, &t);
  const float sb = ai_line_side(index, b, t, at);
  return std::fabs(sb) < std::fabs(sa) ? 1 : 0;
}

void ai_choose_line(int car) {
  AiDriver* dp = driver_of(car);
  if (!dp) return;
  AiDriver& d = *dp;
  if (ai_lines[d.line_current].count < 2 || d.car_ahead < 0) return;
  // With nothing from sense_closing, the car ahead has to be within about 18 units.
  if (200 / (d.car_ahead_distance2 + 0.1f) + d.sense_closing <= 0.6f) return;
  if (d.switch_progress <= 0) {
    // Alternates with the frame and the car number, so neighbouring cars consider different lines
    // in the same frame.
    const int candidate = wrap(ai_neighbours().physics_frame() + car, 2);
    if (ai_lines[candidate].count < 2 || d.sense_closing == 0) return;
    // For a positive sense_closing the chance is a quarter of it, so 0.8 gives 20 percent per try.
    // The zero test above protects the division.
    if (ai_random_unit() / d.sense_closing >= 0.25f || candidate == d.line_current) return;
    if (!ai_line_change_safe(car, candidate, d.line_current)) return;
    d.line_target = candidate;
    d.switch_progress += kSwitchRate;
  } else {
    if (!ai_line_change_safe(car, d.line_current, d.line_target)) return;
    std::swap(d.line_current, d.line_target);
    d.switch_progress = 1 - d.switch_progress;
  }
  d.switch_timer = switch_time(d.line_target, field_share(car));
}

void ai_control(CarControls* controls, int car) {
  AiDriver* dp = driver_of(car);
  if (!dp) return;
  AiDriver& d = *dp;
  const CarState& c = cars[car];
  const int frame = ai_neighbours().physics_frame();

  const float cc = 7.519f * (0.911958f * d.sense_a_velocity + 1.135972f * d.sense_b_heading +
                             0.484733f * d.sense_b_velocity + 0.255872f * d.sense_rear_slip);
  float m = std::fabs(cc);
  if (m == 0) m = 0.0001f;
  const float sign = cc < 0 ? -1.0f : 1.0f;
  // The first term equals 2m² / (m² + m + 1) x 0.76 with the sign of cc, so it levels off: 0.51 at
  // m = 1 and never more than 1.52.
  float steer = sign * ((m * m - m - 1) / ((m + 1) * m + 1) + 1) * 0.76f + 0.755872f * d.sense_yaw -
                0.1f * d.sense_front_slip - 2.6f * d.sense_slip + 4.35f * d.sense_b_dir_velocity +
                0.25f * d.sense_a_dir_velocity - 2.3f * d.sense_a_heading -
                0.765992f * d.sense_up_y - 0.515992f * d.sense_a_velocity;

  // Fewer than three wheels down counts as airborne; the throttle closes after 20 such steps in a
  // row.
  d.airborne_frames = c.wheels_on_ground < 3 ? d.airborne_frames + 1 : 0;
  float throttle = d.airborne_frames < 20 ? 1.0f : 0.0f;
  float brake = 0;

  // A speed value of 1 or more means no limit. For 0.5 the target is 3: the throttle closes above
  // it and the brake waits until 3.09.
  if (d.line_speed < 1) {
    if (d.speed_scale < 1) d.line_speed *= 1 - (1 - d.speed_scale) * 0.7035f;
    d.line_speed *= 0.9f + 0.1f * c.simulation_blend;
    if (6 * d.line_speed < c.speed) {
      throttle = 0;
      if (6 * d.line_speed * 1.03f < c.speed) brake = std::fmax(brake, c.simulation_blend);
    }
  }
  // One car in eight probes per frame, staggered by car number; the result is kept in between.
  if (wrap(frame + car, 8) == 0) d.ray_steer = clampf(ai_side_probe(car) * 0.02f, -0.5f, 0.5f);
  steer += d.ray_steer - d.wall_push;
  if (d.wall_push <= 0) steer += d.car_ahead_steer;

  throttle -= d.brake_demand;
  // Cleared here because the sensing code only ever raises it.
  d.brake_demand = 0;
  // Keeps a nearly stopped car creeping: at rest the throttle is at least 0.2, whatever the brake
  // demand.
  throttle = std::fmax(throttle, 0.2f - c.speed);
  if (throttle < 0) {
    // What is left below zero becomes brake: throttle -0.4 with brake 0.2 gives 0.6.
    brake = std::fmin(1.0f, brake - throttle);
    throttle = 0;
  }
  if (c.front_slide_side * steer > 0)
    steer /= std::fmax(0.0f, std::fmin(c.front_slip_sum, 6.5f) - 1.5f) + 1;
  // Eases off when the car points away from its path: an alignment of 0.25 above speed 4 takes off
  // 0.5 x 1.05 = 0.525.
  if (c.heading_alignment < 0.75f) {
    throttle -=
        (0.75f - c.heading_alignment) * d.slow_factor * (c.speed <= 4 ? c.speed * 0.25f : 1.0f);
    throttle = std::fmax(throttle, 0.0f);
  }
  throttle = std::fmin(throttle, d.throttle_cap);

  // Progress along the line: a driver stuck on one point backs out.
  AiLineTrack& tr = d.track[d.line_current];
  if (tr.index == tr.progress_index) {
    // Counts down from 0 while the index stands still; at -800 it jumps to 200 and the car backs
    // out. A positive count runs to its end even if the index moves.
    if (d.reverse_counter <= 0) {
      d.reverse_counter -= 1;
      if (d.reverse_counter < -(kStuckSteps - 1)) d.reverse_counter = kReverseSteps;
    }
  } else {
    if (d.reverse_counter < 0) d.reverse_counter = 0;
    tr.progress_index = tr.index;
  }
  if (d.reverse_counter > 0) {
    d.reverse_counter -= 1;
    throttle = -0.5f;
    steer = -steer;
  }

  steer = clampf(steer, -kSteerLimit, kSteerLimit);
  // Comes after the caps and the backing out, so it overrides them at the launch.
  if (frame < kLaunchFrames) throttle = 1;
  steer = clampf(steer, c.steer_input - kSteerRate, c.steer_input + kSteerRate);

  controls->throttle = throttle;
  controls->brake = brake;
  controls->steering = steer;
  controls->handbrake = 0;
}

// A car without a driver gets 1, which leaves the grip it multiplies unchanged.
float ai_speed_scale(int car) {
  const AiDriver* d = driver_of(car);
  return d ? d->speed_scale : 1.0f;
}

float ai_power_boost(int car) {
  const AiDriver* d = driver_of(car);
  return d ? d->power_boost : 1.0f;
}

float ai_wheel_align() { return ai_race_wheel_align; }

void ai_fill_car_physics(CarPhysicsNeighbours* physics) {
  physics->ai_track_lines = ai_track_lines;
  physics->ai_step = ai_step;
  physics->ai_push_cars = ai_push_cars;
  physics->ai_speed_scale = ai_speed_scale;
  physics->ai_power_boost = ai_power_boost;
  physics->ai_race_wheel_align = ai_wheel_align;
}
