// The player's car driven round the demo oval with the arrow keys alone,
// in a quick race of the program itself (drive_session.h). Each run prints
// its figures (lap times, speeds, contacts) to standard output.
//
// The figures of a longer field: RVA2_DRIVE_OPPONENTS, RVA2_DRIVE_LAPS,
// RVA2_DRIVE_KEYS (0: a computer driver takes the player's car),
// RVA2_DRIVE_SECONDS (the longest race), RVA2_DRIVE_FAST (1: a quarter of a
// second a pass, for computer cars alone), the arrow-key driver's
// RVA2_KEY_LANE, _AHEAD, _GAIN, _CORNER and _TOP, and RVA2_DRIVE_SCREEN (1:
// the driver that sees only the window's picture) with its RVA2_SCREEN_LANE,
// _LOOK, _GAIN, _DEADBAND, _BRAKE, _BRAKE_TIME and _LIFT, with
// --gtest_also_run_disabled_tests --gtest_filter=*Figures*.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <numeric>

#include "tests/rva2/drive_fixture.h"

namespace {

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

float env_float(const char* name, float fallback) {
  const char* v = std::getenv(name);
  return v && *v ? float(std::atof(v)) : fallback;
}

TEST_F(DriveTest, ArrowKeysTakeThePlayerRoundThreeLapsAsFastAsTheComputerCars) {
  DriveSessionOptions options;
  options.opponents = 1;
  options.laps = 3;
  const DriveSessionResult r = run(options);
  ASSERT_EQ(r.failure, "");
  ASSERT_GE(r.player, 0);
  ASSERT_EQ(r.cars.size(), 2u);
  const DriveCarFigures& player = r.cars[size_t(r.player)];
  ASSERT_EQ(player.laps.size(), 3u) << "the player finished the race";
  EXPECT_GT(player.finish_time, 0);
  EXPECT_EQ(player.retired, 0);
  // The computer cars' laps completed while the player raced.
  std::vector<float> computer;
  for (size_t i = 0; i < r.cars.size(); ++i) {
    if (int(i) == r.player) continue;
    EXPECT_GE(r.cars[i].laps.size(), 3u) << "car " << i;
    EXPECT_EQ(r.cars[i].retired, 0) << "car " << i;
    computer.insert(computer.end(), r.cars[i].laps.begin(), r.cars[i].laps.end());
  }
  ASSERT_FALSE(computer.empty());
  const float mean =
      std::accumulate(computer.begin(), computer.end(), 0.0f) / float(computer.size());
  for (float lap : player.laps) {
    EXPECT_LT(lap, mean * 1.15f) << "computer cars' mean lap " << mean;
    EXPECT_GT(lap, mean * 0.85f) << "computer cars' mean lap " << mean;
  }
}

// The mean of the computer cars' laps completed in the race.
float computer_mean_lap(const DriveSessionResult& r) {
  std::vector<float> computer;
  for (size_t i = 0; i < r.cars.size(); ++i)
    if (int(i) != r.player)
      computer.insert(computer.end(), r.cars[i].laps.begin(), r.cars[i].laps.end());
  if (computer.empty()) return 0;
  return std::accumulate(computer.begin(), computer.end(), 0.0f) / float(computer.size());
}

// A driver that sees only the window's picture, 20 times a second and
// 100 ms late, and presses only the arrow keys, laps the quick race three
// times, each lap within half again the computer cars' mean lap.
TEST_F(DriveTest, AScreenReadingDriverLapsThreeTimesWithinHalfAgainTheComputerCarsLap) {
  DriveSessionOptions options;
  options.opponents = 3;
  options.laps = 3;
  options.screen_keys = true;
  options.max_race_seconds = 300;
  const DriveSessionResult r = run(options);
  ASSERT_EQ(r.failure, "");
  ASSERT_GE(r.player, 0);
  const DriveCarFigures& player = r.cars[size_t(r.player)];
  ASSERT_EQ(player.laps.size(), 3u) << "the player finished the race";
  EXPECT_EQ(player.retired, 0);
  const float mean = computer_mean_lap(r);
  ASSERT_GT(mean, 0) << "no computer car completed a lap";
  for (float lap : player.laps) EXPECT_LT(lap, mean * 1.5f) << "computer cars' mean lap " << mean;
}

TEST_F(DriveTest, DISABLED_Figures) {
  DriveSessionOptions options;
  options.opponents = env_int("RVA2_DRIVE_OPPONENTS", 7);
  options.laps = env_int("RVA2_DRIVE_LAPS", 3);
  options.arrow_keys = env_int("RVA2_DRIVE_KEYS", 1) != 0;
  options.max_race_seconds = env_int("RVA2_DRIVE_SECONDS", 600);
  if (env_int("RVA2_DRIVE_FAST", 0)) options.race_step = 0.25;
  options.screen_keys = env_int("RVA2_DRIVE_SCREEN", 0) != 0;
  ScreenKeyDriverSettings& sc = options.screen;
  sc.lane = env_float("RVA2_SCREEN_LANE", sc.lane);
  sc.look_rows = env_float("RVA2_SCREEN_LOOK", sc.look_rows);
  sc.steer_gain = env_float("RVA2_SCREEN_GAIN", sc.steer_gain);
  sc.brake_rows = env_float("RVA2_SCREEN_BRAKE", sc.brake_rows);
  sc.brake_per_straight = env_float("RVA2_SCREEN_BRAKE_TIME", sc.brake_per_straight);
  sc.lift_steering = env_float("RVA2_SCREEN_LIFT", sc.lift_steering);
  sc.steer_deadband = env_float("RVA2_SCREEN_DEADBAND", sc.steer_deadband);
  ArrowKeyDriverSettings& k = options.keys;
  k.lane = env_float("RVA2_KEY_LANE", k.lane);
  k.ahead_seconds = env_float("RVA2_KEY_AHEAD", k.ahead_seconds);
  k.steer_gain = env_float("RVA2_KEY_GAIN", k.steer_gain);
  k.cornering = env_float("RVA2_KEY_CORNER", k.cornering);
  k.top_speed = env_float("RVA2_KEY_TOP", k.top_speed);
  const DriveSessionResult r = run(options);
  EXPECT_EQ(r.failure, "");
}

}  // namespace
