// A test driver for the player's car that sees only what the player sees:
// the picture the game drew in its window, taken 20 times a second and
// acted on 100 ms late (a player's eye and hand), and that presses only the
// arrow keys, each a key event in the program's own queue
// (plat::input_inject_key). It reads nothing of the race's memory: no car
// state, no lap tracking, no clock but the one the caller hands it.
//
// The rule, for a counter-clockwise dirt oval seen from behind the car (the
// infield's grass on the left, the outer wall on the right, the sky above):
// - the horizon is the first row below the sky; a few rows under it the
//   track is the run of dirt that ends at the outer wall on its right (the
//   far straight's dirt shows across the flat infield too, but without the
//   wall beside it); the driver steers for a point in that run, holding the
//   key towards it while it lies off the middle of the picture and letting
//   the keyboard filter centre the wheel when it is ahead;
// - full throttle while the track runs on; when the wall crosses the middle
//   column far enough below the horizon (a bend is near) the brake for a
//   moment that grows with the time spent on the straight before it (the
//   car comes faster); the throttle lifts while the aim point lies far to
//   a side (the car runs wide).
//
// Main thread, between the program's frames.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

#include "tests/support/arrow_key_driver.h"

struct ScreenKeyDriverSettings {
  // Where across the track's run of dirt the aim point lies: 0 its left
  // (inside) end, 1 the wall.
  float lane = 0.8f;
  // Rows below the horizon of the aim point, as a fraction of the height.
  float look_rows = 0.06f;
  // Wanted steering per fraction of the picture's width the aim point lies
  // off the middle, and the wanted steering below which no key is held.
  float steer_gain = 2.0f;
  float steer_deadband = 0.1f;
  // Rows below the horizon (fraction of the height) at which the wall
  // crossing the middle column means a bend is near.
  float brake_rows = 0.05f;
  // Seconds of brake at a bend per second of straight before it (at most
  // 1.2 s), and the wanted steering beyond which the throttle lifts.
  float brake_per_straight = 0.08f;
  float lift_steering = 0.6f;
};

class ScreenKeyDriver {
 public:
  explicit ScreenKeyDriver(ScreenKeyDriverSettings settings = {});
  ~ScreenKeyDriver();
  ScreenKeyDriver(const ScreenKeyDriver&) = delete;
  ScreenKeyDriver& operator=(const ScreenKeyDriver&) = delete;

  // One pass of the game at time `now` (seconds): takes the picture
  // when a twentieth of a second has passed since the last one (`take`
  // reads the window's picture, 3 bytes a pixel from the top row, and gives
  // its width and height), and decides the keys on the picture taken 100 ms
  // before. False when the event queue refused a key.
  template <typename Take>
  bool drive(double now, Take take) {
    if (now + 1e-9 >= next_picture_) {
      next_picture_ = now + kPictureSeconds;
      Picture p;
      p.time = now;
      take(&p.rgb, &p.width, &p.height);
      pictures_.push_back(std::move(p));
      while (pictures_.size() > 8) pictures_.pop_front();
      return decide(now);
    }
    return true;
  }
  bool release_all();

  const ArrowKeys& keys() const { return keys_; }

  static constexpr double kPictureSeconds = 0.05;
  static constexpr double kDelaySeconds = 0.1;

 private:
  struct Picture {
    double time = 0;
    std::vector<char> rgb;
    int width = 0, height = 0;
  };
  bool decide(double now);
  bool set(bool& held, uint32_t code, bool down);

  ScreenKeyDriverSettings settings_;
  ArrowKeys keys_;
  std::deque<Picture> pictures_;
  double next_picture_ = 0;
  bool bend_seen_ = false;
  double brake_until_ = 0, straight_since_ = 0;
};
