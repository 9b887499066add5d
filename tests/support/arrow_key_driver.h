// A test driver for the player's car that only presses the arrow keys, as a
// player at the keyboard would: sixty decisions a second, each a press or a
// release put into the event queue (plat::input_inject_key), so the keys
// reach the car through the program's own event pump, input actions and
// bindings (the demo data binds the arrows to steering, throttle and brake).
//
// The rule follows a line beside the track's lap line (the session's lap
// tracking holds it): it aims at a point ahead on that line and compares
// the steering it would like with the car's steering of the last step (the
// player's control sample as the keyboard filter left it): a key towards
// the wanted side while the car steers less than wanted, no key (the filter
// then centres the wheel) while it steers more. Throttle while the car is
// slower than the line's curvature allows a little way ahead, the brake
// when it is clearly faster, neither in between.
//
// Main thread, between the program's frames (a callback of the program's
// stack, or a test's loop). The lap tracking must hold the line of the
// session when `drive` is first called.
#pragma once
#include <cstdint>
#include <vector>

#include "race/lap_tracking.h"

struct ArrowKeyDriverSettings {
  // Place across the track of the followed line: 0 the left edge of the lap
  // line's gates, 0.5 the middle, 1 the right edge.
  float lane = 0.5f;
  // Look-ahead in metres: this far plus the distance of `ahead_seconds` at
  // the car's speed.
  float ahead_metres = 8.0f;
  float ahead_seconds = 0.7f;
  // Wanted steering (-1..1, positive to the left) per radian of the angle
  // to the aim point.
  float steer_gain = 1.8f;
  // How far the car's steering may lag what is wanted before a key is
  // pressed, as steering value.
  float steer_deadband = 0.04f;
  // Side acceleration the speed target allows in the bends and braking
  // before them, m/s^2; the speed beyond which the brake goes on, as a
  // fraction above the target.
  float cornering = 7.8f;
  float braking = 6.0f;
  float brake_margin = 0.08f;
  float top_speed = 31.0f;  // m/s
};

// The arrow keys the driver holds.
struct ArrowKeys {
  bool left = false, right = false, up = false, down = false;
};

class ArrowKeyDriver {
 public:
  explicit ArrowKeyDriver(int car, ArrowKeyDriverSettings settings = {});
  ~ArrowKeyDriver();
  ArrowKeyDriver(const ArrowKeyDriver&) = delete;
  ArrowKeyDriver& operator=(const ArrowKeyDriver&) = delete;

  // One decision: the keys for the car's state now, pressed and released
  // as they change. False when the event queue refused a key.
  bool drive();
  // Releases every held key.
  bool release_all();

  const ArrowKeys& keys() const { return keys_; }
  // The speed the rule aimed at in its last decision, m/s.
  float target_speed() const { return target_speed_; }

 private:
  bool set(bool& held, uint32_t code, bool down);
  void build_line();

  int car_;
  ArrowKeyDriverSettings settings_;
  ArrowKeys keys_;
  LapLine line_;
  LapLengths lengths_;
  float total_ = 0.0f;
  float target_speed_ = 0.0f;
};
