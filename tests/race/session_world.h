// A whole race session on the demo oval, headless: the oval world with its
// cars, its grid and the computer drivers' data, skins and recordings of the
// demo (the demo builder's writers), the recordings and the damage code
// joined to the car physics, and the session's hooks recording what it asks
// of the program (callback stack, messages, announcements, the escape menu).
// The fake clock drives it; each `frame` is one displayed frame of 1/60 s.
// No gtest here: the benchmark uses it too.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "race/control_sample.h"
#include "race/race_event.h"
#include "tests/race/oval_world.h"

class FakeTime;

// What the session asked of its neighbours.
struct SessionLog {
  std::vector<void (*)()> callback_stack;  // frame functions pushed, not yet removed
  std::vector<int> messages;
  std::vector<std::string> announcements;
  std::vector<std::string> menu_lines;
  int finished = 0;  // calls of the on-finish function
  int menu_open = 0;
  int rendered = 0;
};
extern SessionLog session_log;
struct GarageCar;
extern GarageCar session_garage_car;

class SessionWorld {
 public:
  SessionWorld();
  ~SessionWorld();
  SessionWorld(const SessionWorld&) = delete;
  SessionWorld& operator=(const SessionWorld&) = delete;

  // Root keys of the game store.
  void set_int(const char* key, int value);
  void set_float(const char* key, float value);
  void set_string(const char* key, const char* value);

  // The demo's shop cars as its skins' stores list them, those with 'q'
  // offered for quick races, and the player's garage car, the red stocker
  // "demo_red\0" as the demo car comes.
  void use_quick_race_shop();

  // Starts a session of `type`.
  void start(int type);
  // One displayed frame: the clock moves on 1/60 s, then the frame runs
  // when the session's frame is on the callback stack.
  void frame();
  // Frames until the session ends or `seconds` of game time have passed;
  // true when it ended.
  bool run(float seconds);
  bool running() const;
  // The demo oval's rolling start, in game seconds: its track store's
  // "rolling start" "time" (the green flag comes after it).
  float rolling_start_seconds() const;

  // The player's controls each displayed frame (default: none).
  std::function<void(ControlSample*)> controls;
  // Called after every displayed frame.
  std::function<void()> after_frame;
  // Raw events handed to the frame, in order, one batch per frame.
  std::vector<RaceRawEvent> pending_events;

  std::unique_ptr<OvalWorld> world;
  std::unique_ptr<FakeTime> time;
};

// A driver of our own that steers the car at a point ahead on the oval's
// middle line with a steady throttle (positive steering to the left);
// `direction` -1 drives the lap the wrong way round (the car must face it).
ControlSample session_scripted_controls(int car, int direction = 1);
