// A quick race of the program itself on the demo data, for measuring how
// the cars drive: the program's own start-up, wiring, loop and shutdown in
// this process, headless, on a fake clock. A director on the program's
// callback stack takes the menus to a quick race of the asked laps and
// opponents, watches every car through the race (lap times, speeds on the
// straights and in the bends, contacts, time on the grass, roll-overs,
// standstills, swings of the steering from lock to lock), drives the
// player's car with the arrow keys (ArrowKeyDriver) or hands it to a
// computer driver at the green flag, and quits from the results.
//
// The current folder must hold the demo data (tools/mkdemo) and the
// settings folders must be the caller's own (HOME, XDG_CONFIG_HOME). With
// RVA2_DRIVE_TRACE set, the player's car and keys are printed four times a
// second.
#pragma once
#include <string>
#include <vector>

#include "tests/support/arrow_key_driver.h"
#include "tests/support/screen_key_driver.h"

struct DriveCarFigures {
  bool player = false;
  std::vector<float> laps;                   // lap times, s
  float finish_time = 0;                     // race clock at the finish, 0 when not finished
  float straight_speed = 0, bend_speed = 0;  // mean speeds, m/s
  float bend_min_speed = 0;                  // slowest in a bend after the first lap, m/s
  int contacts = 0;                          // impacts (rising edges of the car's impact value)
  int steer_swings = 0;                      // steering from beyond half lock one way to the other
  float grass_seconds = 0;                   // with a wheel on the grass
  float still_seconds = 0;                   // below 2 m/s after the start
  float upset_seconds = 0;                   // tilted past 60 degrees
  int retired = 0;
};

struct DriveSessionOptions {
  int opponents = 3;
  int laps = 3;
  bool arrow_keys = true;  // false: a computer driver takes the player's car
  ArrowKeyDriverSettings keys;
  // With arrow keys: the driver that sees only the window's picture
  // (ScreenKeyDriver) in place of the one that reads the lap line.
  bool screen_keys = false;
  ScreenKeyDriverSettings screen;
  // Game seconds a pass in the race: the arrow keys decide once a pass.
  double race_step = 1.0 / 60.0;
  double max_race_seconds = 600;  // a race that runs longer is stopped
  int wetness_percent = -1;       // the track's wetness; -1 the page's own
};

struct DriveSessionResult {
  std::string failure;  // empty when the road went through
  int exit_code = -1;
  float race_seconds = 0;
  std::vector<DriveCarFigures> cars;
  int player = -1;
};

DriveSessionResult drive_session_run(const DriveSessionOptions& options);
// A table of the figures, one line per car.
std::string drive_session_table(const DriveSessionResult& result);
