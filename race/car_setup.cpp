#include "race/car_setup.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// What the set-up pages let a player choose, in the car's units: the
// garage's degrees turned into radians (x 0.017453292) and its spacings and
// travels into world units (x 0.11684), as the race set-up turns them.
constexpr float kRadiansPerDegree = 0.017453292f;
constexpr float kWorldPerSetupUnit = 0.11684f;
constexpr float kMaxToe = 10.0f * kRadiansPerDegree;      // -10 .. 10 degrees
constexpr float kMaxOffset = 11.0f * kWorldPerSetupUnit;  // spacing 0 .. 11
constexpr float kMinTravel = 5.0f * kWorldPerSetupUnit;   // travel 5 .. 12
constexpr float kMaxTravel = 12.0f * kWorldPerSetupUnit;
constexpr float kMinCornerShare = 0.2f, kMaxCornerShare = 0.4f;  // of the car's weight
constexpr float kMinGearRatio = 0.1f, kMaxGearRatio = 4.0f;
constexpr float kMinFinalDrive = 4.6f, kMaxFinalDrive = 6.0f;
constexpr float kMaxBrakeShare = 1.0f;
// Spring levels reach the torsion slider's 1.5; damping levels the 0..1 of
// the compression and rebound sliders.
constexpr float kMaxSpringLevel = 1.5f;
constexpr float kMaxDampingLevel = 1.0f;
// Tyre pressures (psi) per wheel: fronts 7 .. 16, rears 1 .. 16.
constexpr float kMinPressure[kCarWheels] = {7.0f, 7.0f, 1.0f, 1.0f};
constexpr float kMaxPressure = 16.0f;
// Wheel radii: a tyre of the garage's size s (82 .. 108, a circumference in
// set-up units) fits a wheel of radius s x 1.05 / 2 pi set-up units.
constexpr float kSetupUnitsPerSize = 1.05f / (2.0f * std::numbers::pi_v<float>);
constexpr float kMinRadius = 82.0f * kSetupUnitsPerSize * kWorldPerSetupUnit;
constexpr float kMaxRadius = 108.0f * kSetupUnitsPerSize * kWorldPerSetupUnit;

// Rim travel per rpm of a wheel of radius 1 per physics step: pi / (60 x 57).
constexpr float kRimPerRpmPerRadius = 0.000918594364f;

bool wheel_ok(int k) { return k >= 0 && k < kCarWheels; }
bool finite(float v) { return std::isfinite(v); }

// The gearbox blend of the simulation level: 0.18 b^2 + 0.82 with b = 0.2 x
// simulation excess + 0.8 x speed blend.
float gear_blend(const CarState& c) {
  const float b = 0.2f * c.simulation_excess + 0.8f * c.speed_blend;
  return 0.18f * b * b + 0.82f;
}

int gear_count(const CarState& c) {
  return c.num_gears < 0 ? 0 : c.num_gears > kCarMaxGears ? kCarMaxGears : c.num_gears;
}

void set_speed_factors(CarState& c) {
  const int n = gear_count(c);
  const float final_drive = c.gears[n].rev_ratio;
  const float rims = c.wheels[kWheelRearLeft].radius + c.wheels[kWheelRearRight].radius;
  const float blend = gear_blend(c);
  for (int i = 0; i < n; ++i) {
    const float ratio = c.gears[i].rev_ratio;
    // A ratio the loader or the set-up never gave leaves its factor alone.
    if (!(final_drive > 0.0f) || !(ratio > 0.0f)) continue;
    c.gears[i].speed_factor = blend * rims * kRimPerRpmPerRadius / final_drive / ratio;
  }
}

// Damping from a level: 0.2 at 0 up to 1.2 at 1.
float damping(float level) { return (1.0f - level) * 0.2f + level * 1.2f; }

// The wheel's offset, its mount moved out by it (left wheels to -x).
void place_wheel(CarState& car, int k, float offset) {
  CarWheel& w = car.wheels[k];
  w.lateral_offset = offset;
  const bool left = k == kWheelFrontLeft || k == kWheelRearLeft;
  w.local_position.x = left ? w.base_position.x - offset : w.base_position.x + offset;
}

}  // namespace

bool car_set_corner_weights(CarState* car, float fl, float fr, float rl, float rr) {
  if (!finite(fl) || !finite(fr) || !finite(rl) || !finite(rr)) return false;
  if (fl < 0.0f || fr < 0.0f || rl < 0.0f || rr < 0.0f) return false;
  const float total = fl + fr + rl + rr;
  if (!(total > 0.0f) || !finite(total)) return false;
  // Each corner's share of the weight as the chassis page allows it.
  auto share = [total](float w) { return std::clamp(w / total, kMinCornerShare, kMaxCornerShare); };
  fl = share(fl);
  fr = share(fr);
  rl = share(rl);
  rr = share(rr);
  const float sum = fl + fr + rl + rr;
  const CarWheel* w = car->wheels;
  // The mean track (right x minus left x), and half the wheelbase.
  const float track = (w[3].local_position.x + w[1].local_position.x - w[2].local_position.x -
                       w[0].local_position.x) /
                      2.0f;
  const float half_base = (w[0].local_position.z - w[2].local_position.z) / 2.0f;
  const Vector3& base = car->centre_of_gravity_base;
  car->centre_of_gravity.x = base.x + ((fr + rr) - (fl + rl)) / sum * 0.2f * track;
  car->centre_of_gravity.y = base.y;
  car->centre_of_gravity.z = base.z + ((fl + fr) - (rl + rr)) / sum * 0.2f * half_base;
  return true;
}

bool car_get_wheel_offset(const CarState* car, int k, float* out) {
  if (!wheel_ok(k)) return false;
  *out = car->wheels[k].lateral_offset;
  return true;
}

bool car_set_wheel_offset(CarState* car, int k, float offset) {
  if (!wheel_ok(k) || !finite(offset)) return false;
  place_wheel(*car, k, std::clamp(offset, 0.0f, kMaxOffset));
  return true;
}

bool car_bend_wheel(CarState* car, int k, float offset, float toe) {
  if (!wheel_ok(k) || !finite(offset) || !finite(toe)) return false;
  place_wheel(*car, k, offset);
  car->wheels[k].toe = toe;
  return true;
}

bool car_get_wheel_radius(const CarState* car, int k, float* out) {
  if (!wheel_ok(k)) return false;
  *out = car->wheels[k].radius;
  return true;
}

bool car_set_wheel_radius(CarState* car, int k, float radius) {
  if (!wheel_ok(k) || !finite(radius) || !(radius > 0.0f)) return false;
  car->wheels[k].radius = std::clamp(radius, kMinRadius, kMaxRadius);
  return true;
}

bool car_get_tyre_width(const CarState* car, int k, float* out) {
  if (!wheel_ok(k)) return false;
  *out = car->wheels[k].tyre_width;
  return true;
}

bool car_set_tyre_width(CarState* car, int k, float width) {
  if (!wheel_ok(k) || !finite(width) || !(width > 0.0f)) return false;
  CarWheel& w = car->wheels[k];
  w.tyre_width = width;
  w.effective_inertia = w.radius * w.radius * width * w.wheel_inertia;
  w.fwd_resist_width = width * w.wheel_fwd_resist;
  return true;
}

bool car_get_wheel_toe(const CarState* car, int k, float* out) {
  if (!wheel_ok(k)) return false;
  *out = car->wheels[k].toe;
  return true;
}

bool car_set_wheel_toe(CarState* car, int k, float toe) {
  if (!wheel_ok(k) || !finite(toe)) return false;
  car->wheels[k].toe = std::clamp(toe, -kMaxToe, kMaxToe);
  return true;
}

bool car_set_max_travel(CarState* car, int k, float travel) {
  if (!wheel_ok(k) || !finite(travel) || travel < 0.0f) return false;
  CarWheel& w = car->wheels[k];
  w.max_travel = std::clamp(travel, kMinTravel, kMaxTravel);
  w.travel_byte_scale = 255.0f / w.max_travel;
  return true;
}

bool car_set_wheel_brake(CarState* car, int k, float brake) {
  if (!finite(brake)) return false;
  brake = std::clamp(brake, 0.0f, kMaxBrakeShare);
  switch (k) {
    case kWheelFrontLeft: car->brake_front_left = brake; return true;
    case kWheelFrontRight: car->brake_front_right = brake; return true;
    case kWheelRearLeft: car->brake_back_left = brake; return true;
    case kWheelRearRight: car->brake_back_right = brake; return true;
    default: return false;
  }
}

bool car_set_gear_ratios(CarState* car, const float* ratios, int count, float final_drive) {
  const int n = gear_count(*car);
  // Gears past the given ratios keep the ones they have.
  const int given = std::clamp(count, 0, n);
  if (given > 0 && !ratios) return false;
  if (!finite(final_drive) || !(final_drive > 0.0f)) return false;
  for (int i = 0; i < given; ++i)
    if (!finite(ratios[i]) || !(ratios[i] > 0.0f)) return false;
  car->gears[n].rev_ratio = std::clamp(final_drive, kMinFinalDrive, kMaxFinalDrive);
  for (int i = 0; i < given; ++i)
    car->gears[i].rev_ratio = std::clamp(ratios[i], kMinGearRatio, kMaxGearRatio);
  set_speed_factors(*car);
  return true;
}

void car_update_gear_factors(CarState* car) { set_speed_factors(*car); }

bool car_set_spring_strength(CarState* car, int k, float level) {
  if (!wheel_ok(k) || !finite(level)) return false;
  level = std::clamp(level, 0.0f, kMaxSpringLevel);
  const int kind = car->conditions.suspension_kind;
  const float top = kind == 1 ? 4.0f : kind == 2 ? 5.0f : 3.5f;
  car->wheels[k].spring = (1.0f - level) * 0.7f + level * top;
  return true;
}

bool car_set_bump_damping(CarState* car, int k, float level) {
  if (!wheel_ok(k) || !finite(level)) return false;
  car->wheels[k].bump_damping = damping(std::clamp(level, 0.0f, kMaxDampingLevel));
  return true;
}

bool car_set_rebound_damping(CarState* car, int k, float level) {
  if (!wheel_ok(k) || !finite(level)) return false;
  car->wheels[k].rebound_damping = damping(std::clamp(level, 0.0f, kMaxDampingLevel));
  return true;
}

bool car_set_tyre_pressure(CarState* car, int k, float pressure) {
  if (!wheel_ok(k) || !finite(pressure)) return false;
  car->wheels[k].tyre_pressure = std::clamp(pressure, kMinPressure[k], kMaxPressure);
  return true;
}
