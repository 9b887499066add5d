/*
 * Runs one physics step of a car's engine, gearbox, driven wheels and brakes, and handles gear
 * changes asked for by slot. The step works on car_current and passes its results along through
 * the wheels' `spin`, positive forwards: the rear pair is coupled, the revs are read from it, the
 * automatic gearbox acts on the revs, and the drive, rolling resistance and brakes then change the
 * spin in turn. The order matters, because each stage reads what the one before it left. Gear
 * changes work on the same state from outside the step, setting the rear spin and the launch
 * fields that the next step picks up.
 */
#include "race/drivetrain.h"

#include <algorithm>
#include <cmath>

#include "race/car.h"
#include "race/car_physics_hooks.h"
#include "race/car_step.h"
#include "race/graph.h"
#include "race/race_settings.h"

namespace {

// Brake and handbrake force per unit of input.
constexpr float kBrakeForce = 0.197f;
constexpr float kHandbrakeForce = 0.394f;
// The drive law's torque scale: 1 / 1089 = 1 / 33^2 (the float
// 0.000918273639; not the rim-speed constant pi / (60 x 57) = 0.000918594
// it resembles). The drive a wheel takes grows with its radius squared
// (drive_wheels), so with this scale it goes as (radius / 33)^2: a wheel of
// radius 0.33 takes 1e-4 of the torque term per step. Then the wheel's
// drive response.
constexpr float kDriveOneOver33Squared = 1.0f / 1089.0f;
static_assert(kDriveOneOver33Squared == 0.000918273639f, "the drive law's value");
constexpr float kDriveInertiaScale = 0.484956712f;
// The clutch-drop launch after a shift out of neutral.
constexpr int kLaunchFrames = 180;
constexpr float kLaunchRpm = 6200.0f;
// Automatic shifts wait this many physics frames.
constexpr int kShiftWait = 15;

bool is_computer(const CarState* c) { return c->control_source == kControlComputer; }

// D: the computer drivers' rev ratio scale, 1 for other cars.
float rev_scale(const CarState* c) { return is_computer(c) ? c->rev_ratio_scale : 1.0f; }

// The gear record of a forward gear (1..num_gears), or the first gear's.
const GearRecord& gear_record(const CarState* c, int gear) {
  // Gear n lives at index n - 1. The record after the last gear, gears[num_gears], is the final
  // drive, so the range check also keeps that one from being used as a gear.
  return c->gears[(gear >= 1 && gear <= c->num_gears ? gear : 1) - 1];
}

// Engine and gear inertia are carried to the wheels by the square of the gear ratio, then together
// with the final drive's own by the square of the final ratio. A lower gear therefore feels
// heavier to spin up.
float drive_inertia(const CarState* c, const GearRecord& g, float d) {
  const GearRecord& final_drive = c->gears[c->num_gears];
  return ((g.inertia + c->engine_inertia) * g.rev_ratio * g.rev_ratio * d * d +
          final_drive.inertia) *
         final_drive.rev_ratio * final_drive.rev_ratio * 0.1f;
}

// The share is per axle and not halved between its wheels: a front share of 0 gives both rear
// wheels the full drive and the front ones none.
float wheel_share(const CarState* c, int k) {
  return k < 2 ? c->front_drive_share : 1.0f - c->front_drive_share;
}

// Drive P into every wheel by its share: positive forwards.
void drive_wheels(CarState* c, float p, float y) {
  for (int k = 0; k < kCarWheels; ++k) {
    CarWheel& w = c->wheels[k];
    // The faster a wheel turns, the less the same drive adds: the bracket is 0.00003 at rest and
    // 0.00145 at a spin of 10, about 48 times as much. The constant part keeps the divisor from
    // vanishing on a standing wheel.
    w.spin += p * wheel_share(c, k) * w.radius * w.radius /
              ((std::fabs(w.spin) * 0.000142f + 0.00003f) * (y + w.effective_inertia) *
               kDriveInertiaScale);
  }
}

float low_speed_boost(const CarState* c) {
  const float p = std::sqrt(c->momentum.x * c->momentum.x + c->momentum.y * c->momentum.y +
                            c->momentum.z * c->momentum.z);
  // 1.5 at rest, 1.25 at a momentum of 20, and no boost from 40 up.
  return p < 40.0f ? 1.0f + (40.0f - p) * 0.0125f : 1.0f;
}

void engine_speed(CarState* c, float d) {
  const CarWheel& rl = c->wheels[kWheelRearLeft];
  const CarWheel& rr = c->wheels[kWheelRearRight];
  const float f = std::fabs((rl.spin + rr.spin) / 2.0f);
  const float g = f * d;
  // The rear spin, scaled by d, at which first gear reaches idle_revs_end. Below it the clutch is
  // taken to slip, whichever gear is engaged.
  const float k = c->idle_revs_end * c->gears[0].speed_factor;
  float rpm;
  if (c->gear == 0) {
    // Revs drift towards 0.8 x (11000 x throttle + idle_revs_start): at full throttle with an idle
    // of 1000 they settle at 9600. The wheels play no part in neutral.
    rpm = (c->throttle * 11000.0f + c->idle_revs_start) * 0.04f + c->engine_rpm * 0.95f;
  } else if (f >= k / d) {
    rpm = g / (c->gear >= 1 ? gear_record(c, c->gear).speed_factor : c->gears[0].speed_factor);
  } else {
    // The clutch slips: the revs run from idle start to idle end.
    rpm = k > 0.0f ? c->idle_revs_start + (g / k) * (c->idle_revs_end - c->idle_revs_start)
                   : c->idle_revs_start;
  }
  if (c->speed < 2.5f) {
    // The weight 0.4 x kk rises from 0 at rest to 0.5 at speed 1.25 and is back to 0 at 2.5. At
    // the peak, 2000 rpm with full throttle becomes 5000; the fmax below means the blend can only
    // raise the revs.
    const float kk = c->speed < 1.25f ? c->speed : 2.5f - c->speed;
    const float m = (1.0f - 0.4f * kk) * rpm + 0.4f * kk * c->throttle * 8000.0f;
    rpm = std::fmax(rpm, m);
  }
  c->engine_rpm = rpm;
}

void automatic_gearbox(CarState* c, float d) {
  if (!c->automatic || c->gear < 1 || car_frame_number - c->last_shift_frame < kShiftWait) return;
  const float rpm = c->engine_rpm;
  const GearRecord& g = gear_record(c, c->gear);
  if (rpm >= g.change_down) {
    // No check for the top gear here; the clamp at the end brings the gear back to num_gears.
    if (rpm > g.change_up) {
      c->gear += 1;
      c->last_shift_frame = car_frame_number;
    }
  } else if (c->gear >= 2) {
    const GearRecord& lower = c->gears[c->gear - 2];
    const CarWheel& rl = c->wheels[kWheelRearLeft];
    const CarWheel& rr = c->wheels[kWheelRearRight];
    const float g2 = std::fabs((rl.spin + rr.spin) / 2.0f) * d;
    // Shifts down only if the lower gear would turn below its own change_up point. Otherwise the
    // gearbox would go straight back up after the wait.
    if (g2 / lower.speed_factor < lower.change_up) {
      c->gear -= 1;
      c->last_shift_frame = car_frame_number;
    }
  }
  c->gear = std::clamp(c->gear, 1, std::max(c->num_gears, 1));
}

void forward_drive(CarState* c, float d) {
  const float o = 1.0f + 0.3f * c->simulation_excess;
  const float x = c->engine_rpm - c->idle_revs_start;
  float h, torque;
  if (is_computer(c)) {
    h = o * car_physics_neighbours().ai_power_boost(car_current_index) *
        c->acceleration_reciprocal * c->throttle;
    torque = graph_lookup(car_current_index, kGraphRevPower, x);
  } else {
    h = o * c->throttle;
    // Lost engine power weakens only this branch; a computer car's forward drive does not read
    // engine_power.
    torque = graph_lookup(car_current_index, kGraphRevPower, x) * c->engine_power;
  }
  float p = torque * c->arcade_power * c->acceleration_factor * h * kDriveOneOver33Squared;
  // Fades the drive from full at 7500 rpm through half at 8750 to nothing at 10000, except in top
  // gear, where there is no higher gear to change to.
  if (c->gear < c->num_gears && c->engine_rpm > 7500.0f)
    p *= std::fmax(0.0f, (10000.0f - c->engine_rpm) * 0.0004f);
  p *= low_speed_boost(c);
  if (!is_computer(c) && c->launch_timer > 0 && c->launch_rev_deficit > 0.0f) {
    // The last factor is 1 / 180, so w starts at the deficit and shrinks with the timer. Launching
    // at 3100 rpm gives a deficit of 0.5 and cuts the drive to 1 - 0.85 x 0.5 = 0.575 at first.
    const float w = float(c->launch_timer) * c->launch_rev_deficit * 0.00555555569f;
    p *= 1.0f + 0.15f * w - w;
  }
  drive_wheels(c, p, drive_inertia(c, gear_record(c, c->gear), d));
}

void reverse_drive(CarState* c, float d) {
  const float o = is_computer(c) ? car_physics_neighbours().ai_power_boost(car_current_index) *
                                       c->acceleration_reciprocal
                                 : 1.0f + 0.3f * c->simulation_excess;
  float s = graph_lookup(car_current_index, kGraphRevPower, c->engine_rpm - c->idle_revs_start) *
            c->engine_power * c->arcade_power * c->acceleration_factor * o * c->throttle *
            kDriveOneOver33Squared;
  s *= low_speed_boost(c);
  // A negative throttle would otherwise turn the sign below and drive the car forwards in reverse
  // gear.
  s = std::fmax(s, 0.0f);
  drive_wheels(c, -s, drive_inertia(c, c->gears[0], d));
}

void brakes(CarState* c) {
  const CarControls& in = car_step_controls;
  const float b = in.brake * c->brake_strength * kBrakeForce;
  const float hb = float(in.handbrake) * kHandbrakeForce;
  // Engine braking falls as the throttle opens. A computer driver backing
  // out drives with a negative throttle: that opens it just as far.
  const float t = std::fabs(c->throttle);
  float e;
  // The pieces join without a jump: 0.002 with the throttle closed, 0.0012 at 0.05 and 0.0004 from
  // 0.1 on.
  if (t > 0.1f)
    e = 0.0004f;
  else if (t > 0.0f)
    e = (1.0f - 10.0f * t) * 0.002f + t * 0.004f;
  else
    e = 0.002f;
  const float brake[kCarWheels] = {c->brake_front_left, c->brake_front_right, c->brake_back_left,
                                   c->brake_back_right};
  for (int k = 0; k < kCarWheels; ++k) {
    CarWheel& w = c->wheels[k];
    const float r = w.spin > 0.0f ? -1.0f : 1.0f;
    // The handbrake and engine braking act on the rear wheels only; the front ones get 1.6 times
    // the foot brake and a small constant drag.
    const float d = k < 2 ? b * brake[k] * 1.6f + 0.0002f : (hb + b) * brake[k] + e;
    w.spin += r * d;
    // The brake has pushed the spin to or past zero, so the wheel stops and the overshoot is kept
    // apart: spin 0.1 braked by 0.3 leaves spin 0 and pending_spin -0.2. Without this a braked
    // wheel would start turning the other way.
    if (r * w.spin >= 0.0f) {
      w.pending_spin = w.spin;
      w.spin = 0.0f;
    } else {
      w.pending_spin = 0.0f;
    }
  }
}

}  // namespace

void car_drivetrain() {
  CarState* c = car_current;
  const float d = rev_scale(c);

  CarWheel& rl = c->wheels[kWheelRearLeft];
  CarWheel& rr = c->wheels[kWheelRearRight];
  // The mean turning rate is taken before either spin is written, so both wheels see the same
  // value. With equal radii, spins 10 and 14 and diff_slip 0.25 become 11.5 and 12.5; 0 locks the
  // pair and 1 leaves them independent.
  const float m = (rl.spin / rl.radius + rr.spin / rr.radius) / 2.0f;
  rl.spin = m * rl.radius * (1.0f - c->diff_slip) + c->diff_slip * rl.spin;
  rr.spin = m * rr.radius * (1.0f - c->diff_slip) + c->diff_slip * rr.spin;

  engine_speed(c, d);
  // A shift made here already applies to the drive below, while engine_rpm still belongs to the
  // old gear until the next step.
  automatic_gearbox(c, d);
  if (c->gear >= 1)
    forward_drive(c, d);
  else if (c->gear == -1)
    reverse_drive(c, d);

  for (int k = 0; k < kCarWheels; ++k) {
    CarWheel& w = c->wheels[k];
    if (!w.on_ground) continue;
    float resist = w.tyre_width * 0.000275f;
    if (k >= 2 && is_computer(c)) resist *= c->ai_rolling_factor;
    w.spin -= resist;
  }
  for (int k = kWheelRearLeft; k <= kWheelRearRight; ++k) {
    CarWheel& w = c->wheels[k];
    // Backward spin loses 7 % a step and is held to 80: -50 becomes -46.5, and -100 becomes -80.
    if (w.spin < 0.0f) w.spin = std::fmax(w.spin * 0.93f, -80.0f);
  }
  // Last, so that a wheel the brakes stop is not turned again by drive or resistance in the same
  // step.
  brakes(c);
}

void car_gear_up(int index) {
  CarState* c = &cars[index];
  if (!car_gear_shifting || (c->automatic && race_settings().auto_reverse) ||
      c->gear >= c->max_gear)
    return;
  const float d = rev_scale(c);
  if (c->gear == 0) {
    // Inverts the revs formula of engine_speed, so the wheels start at the spin that matches the
    // current revs instead of the revs dropping to the wheels.
    const float spin = c->gears[0].speed_factor * c->engine_rpm / d;
    c->wheels[kWheelRearLeft].spin = c->wheels[kWheelRearRight].spin = spin;
    c->launch_timer = kLaunchFrames;
    c->launch_rev_excess = (c->engine_rpm - kLaunchRpm) * 0.00025f;
    // The factor is 1 / 6200: 3100 rpm gives 0.5. Above 6200 the deficit is negative, and
    // forward_drive then applies no launch penalty.
    c->launch_rev_deficit = (kLaunchRpm - c->engine_rpm) * 0.00016129033f;
  }
  // An automatic already in a forward gear ignores the request, since its shifts belong to
  // automatic_gearbox.
  if (!(c->automatic && c->gear >= 1)) c->gear += 1;
  c->gear = std::clamp(c->gear, -1, c->num_gears);
}

void car_gear_down(int index) {
  CarState* c = &cars[index];
  if (!car_gear_shifting || (c->automatic && race_settings().auto_reverse)) return;
  const float d = rev_scale(c);
  if (c->gear == 0) {
    // Selecting reverse spins the rear wheels backwards at half the spin that would match the
    // revs.
    const float spin = -(c->gears[0].speed_factor * c->engine_rpm / (2.0f * d));
    c->wheels[kWheelRearLeft].spin = c->wheels[kWheelRearRight].spin = spin;
  }
  // An automatic drops from whichever forward gear it is in straight to neutral, so one more
  // request reaches reverse.
  if (c->automatic && c->gear >= 1)
    c->gear = 0;
  else
    c->gear -= 1;
  c->gear = std::clamp(c->gear, -1, c->num_gears);
}
