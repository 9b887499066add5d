/*
 * Steers a car along an offset line by turning its state into four held or released arrow keys.
 * Each `drive` call finds the car's place on the line, derives steering from a point ahead and a
 * speed limit from the bends ahead, then passes the four wishes to `set`, which injects only
 * changes. The line is built on the first call and then kept. Without a usable line or car index,
 * the keys are released instead.
 */
#include "tests/support/arrow_key_driver.h"

#include <algorithm>
#include <cmath>

#include "devices/rawevent.h"
#include "platform/input.h"
#include "race/car.h"
#include "tools/demo/qs2_demo.h"

namespace {

constexpr float kM = kDemoUnitsPerMetre;
constexpr float kStepsPerSecond = 57.0f;
// The stretch ahead whose bends set the speed target, and the spacing of
// its samples (metres).
constexpr float kSpeedHorizon = 90.0f;
constexpr float kSpeedSample = 5.0f;

// std::fmod keeps the sign of `d`, so a point behind the start comes back negative: -2.5 on a lap
// of 1000 becomes 997.5. `total` must be above zero.
float wrap_distance(float d, float total) {
  d = std::fmod(d, total);
  return d < 0 ? d + total : d;
}

}  // namespace

ArrowKeyDriver::ArrowKeyDriver(int car, ArrowKeyDriverSettings settings)
    : car_(car), settings_(settings) {}

ArrowKeyDriver::~ArrowKeyDriver() { release_all(); }

bool ArrowKeyDriver::set(bool& held, uint32_t code, bool down) {
  if (held == down) return true;
  held = down;
  return plat::input_inject_key(code, down);
}

bool ArrowKeyDriver::release_all() {
  bool ok = set(keys_.left, DIK_LEFT, false);
  // `&& ok` stands after the call, so a refused key does not keep the later ones from being
  // released.
  ok = set(keys_.right, DIK_RIGHT, false) && ok;
  ok = set(keys_.up, DIK_UP, false) && ok;
  return set(keys_.down, DIK_DOWN, false) && ok;
}

void ArrowKeyDriver::build_line() {
  line_ = LT_offset_line(settings_.lane);
  lengths_ = LT_segment_lengths(line_);
  total_ = LT_total_length(lengths_);
}

bool ArrowKeyDriver::drive() {
  if (line_.empty()) build_line();
  if (!(total_ > 0) || car_ < 0 || car_ >= car_count) return release_all();
  const CarState& c = cars[car_];
  const float along = LT_distance_along_line(car_, line_, lengths_);
  const float speed = c.speed * kStepsPerSecond / kM;  // m/s

  // Steering: the angle to the aim point, positive to the left.
  const float ahead = (settings_.ahead_metres + settings_.ahead_seconds * speed) * kM;
  Vector3 aim, direction;
  LT_pos_at_distance(&aim, &direction, line_, lengths_, wrap_distance(along + ahead, total_));
  const float rx = aim.x - c.position.x, rz = aim.z - c.position.z;
  const float to_left = -(rx * c.right.x + rz * c.right.z);
  const float to_front = rx * c.forward.x + rz * c.forward.z;
  const float wanted =
      std::clamp(settings_.steer_gain * std::atan2(to_left, to_front), -1.0f, 1.0f);
  const float now = c.steer_input;
  bool left = false, right = false;
  // Inside the deadband a key stays down only while more lock is wanted: wanted 0.50 at 0.48 holds
  // left, wanted 0.48 at 0.50 holds none.
  if (wanted > now + settings_.steer_deadband)
    left = true;
  else if (wanted < now - settings_.steer_deadband)
    right = true;
  else if (std::fabs(wanted) > std::fabs(now))
    (wanted > 0 ? left : right) = true;

  // Speed: what the bends ahead allow, braking for them in time.
  float target = settings_.top_speed;
  for (float s = 0; s <= kSpeedHorizon; s += kSpeedSample) {
    Vector3 p0, d0, p1, d1;
    LT_pos_at_distance(&p0, &d0, line_, lengths_,
                       wrap_distance(along + (s - kSpeedSample / 2) * kM, total_));
    LT_pos_at_distance(&p1, &d1, line_, lengths_,
                       wrap_distance(along + (s + kSpeedSample / 2) * kM, total_));
    // Rounding can push the product just past 1, where acos would return NaN.
    const float turn = std::acos(std::clamp(d0.x * d1.x + d0.z * d1.z, -1.0f, 1.0f));
    const float curvature = turn / kSpeedSample;  // 1/m
    const float corner = curvature > 1e-5f ? std::sqrt(settings_.cornering / curvature) : INFINITY;
    // With the default settings a bend of curvature 0.02 allows sqrt(7.8 / 0.02) = 19.7 m/s; seen
    // 30 m ahead it allows sqrt(390 + 2 * 6 * 30) = 27.4 m/s now.
    target = std::fmin(target, std::sqrt(corner * corner + 2 * settings_.braking * s));
  }
  target_speed_ = target;
  const bool up = speed < target;
  const bool down = speed > target * (1 + settings_.brake_margin);

  bool ok = set(keys_.left, DIK_LEFT, left);
  ok = set(keys_.right, DIK_RIGHT, right) && ok;
  ok = set(keys_.up, DIK_UP, up) && ok;
  return set(keys_.down, DIK_DOWN, down) && ok;
}
