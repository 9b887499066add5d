// Computer drivers racing on the demo oval with the car physics: eight cars
// of a spread of abilities released from the grid for five laps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ai/ai.h"
#include "ai/ai_control.h"
#include "ai/ai_hooks.h"
#include "race/car.h"
#include "race/car_physics_hooks.h"
#include "tests/race/oval_world.h"
#include "tests/support/fatal.h"

namespace {

constexpr int kCars = 8;
constexpr int kLaps = 5;
constexpr int kSecond = 57;
constexpr float kM = kDemoUnitsPerMetre;

// The race positions the lap tracking would give: by laps and place on
// line 0, counted from each car's start.
struct Progress {
  int laps[kCars] = {};
  int last_index[kCars] = {};
  int order[kCars] = {};     // car in each position
  int position[kCars] = {};  // position of each car

  float of(int car) const {
    return float(laps[car]) + float(ai_drivers[car].track[0].index) / float(ai_lines[0].count);
  }
  void update() {
    const int n = ai_lines[0].count;
    for (int car = 0; car < kCars; ++car) {
      const int index = ai_drivers[car].track[0].index;
      if (last_index[car] > 3 * n / 4 && index < n / 4) ++laps[car];
      if (last_index[car] < n / 4 && index > 3 * n / 4) --laps[car];
      last_index[car] = index;
    }
    for (int i = 0; i < kCars; ++i) order[i] = i;
    std::stable_sort(order, order + kCars, [this](int a, int b) { return of(a) > of(b); });
    for (int i = 0; i < kCars; ++i) position[order[i]] = i;
  }
};
Progress progress;

int car_position(int car) { return car >= 0 && car < kCars ? progress.position[car] : -1; }
int car_in_position(int position) {
  return position >= 0 && position < kCars ? progress.order[position] : -1;
}
int tracked_cars() { return kCars; }

// Within the oval's racing surface (with half a metre to spare at either edge).
bool on_surface(const Qs2OvalParams& o, Vector3 p) {
  const float a = o.straight_length / 2;
  float across;
  if (std::fabs(p.x) <= a)
    across = std::fabs(p.z);
  else
    across = std::hypot(std::fabs(p.x) - a, p.z);
  return across > o.turn_radius - 0.5f * kM && across < o.turn_radius + o.track_width + 0.5f * kM;
}

struct RaceResult {
  bool finite = true;
  float ability[kCars];
  std::vector<float> crossings[kCars];                // seconds at the end of each lap
  int worst_slow[kCars] = {}, worst_off[kCars] = {};  // frames
  int overtakes = 0, finished = 0, finish_order[kCars] = {};
  float line_length = 0;  // of line 0, metres
};

// Races until every car has done five laps or 400 s have passed, and prints
// the lap table.
void run_race(RaceResult& r) {
  OvalWorld world(kCars, kControlComputer, "demo");
  progress = Progress{};
  AiNeighbours hooks{};
  hooks.car_position = car_position;
  hooks.car_in_position = car_in_position;
  hooks.tracked_cars = tracked_cars;
  world.computer_drivers(&hooks);  // the same race every run
  // The slowest drivers at the front of the grid.
  float* ability = r.ability;
  for (int car = 0; car < kCars; ++car) {
    ability[car] = 0.86f + 0.04f * float(car);
    ai_init_car_speed(car, ability[car]);
    ai_reset_car(car);
  }
  for (int car = 0; car < kCars; ++car) progress.last_index[car] = ai_drivers[car].track[0].index;
  progress.update();
  const float start[kCars] = {progress.of(0), progress.of(1), progress.of(2), progress.of(3),
                              progress.of(4), progress.of(5), progress.of(6), progress.of(7)};
  // Every car's laps end at the front row's line.
  const float line = *std::max_element(start, start + kCars);

  std::vector<float>* crossings = r.crossings;
  int slow_frames[kCars] = {}, off_frames[kCars] = {};
  int* worst_slow = r.worst_slow;
  int* worst_off = r.worst_off;
  int& overtakes = r.overtakes;
  int& finished = r.finished;
  int* finish_order = r.finish_order;
  int frame = 0;
  for (int i = 0; i < ai_lines[0].count; ++i) {
    const Vector3 a = ai_lines[0].points[i].position,
                  b = ai_lines[0].points[(i + 1) % ai_lines[0].count].position;
    r.line_length += std::hypot(b.x - a.x, b.z - a.z) / kM;
  }
  int previous_order[kCars];
  std::copy(progress.order, progress.order + kCars, previous_order);
  const int limit = 400 * kSecond;
  for (; frame < limit && finished < kCars; ++frame) {
    if (!world.run(1)) {
      r.finite = false;
      break;
    }
    progress.update();
    for (int car = 0; car < kCars; ++car) {
      const CarState& c = cars[car];
      const int passes = int(std::floor(progress.of(car) - line));
      while (int(crossings[car].size()) < std::min(passes, kLaps)) {
        crossings[car].push_back(float(frame) / kSecond);
        if (int(crossings[car].size()) == kLaps) finish_order[finished++] = car;
      }
      if (int(crossings[car].size()) >= kLaps) continue;
      const float speed =
          std::hypot(c.momentum.x, c.momentum.z) * c.velocity_scale * kSecond / kM;  // m/s
      slow_frames[car] = frame > 5 * kSecond && speed < 1.0f ? slow_frames[car] + 1 : 0;
      off_frames[car] = on_surface(world.oval, c.position) ? 0 : off_frames[car] + 1;
      worst_slow[car] = std::max(worst_slow[car], slow_frames[car]);
      worst_off[car] = std::max(worst_off[car], off_frames[car]);
    }
    if (frame > 12 * kSecond)
      for (int p = 0; p + 1 < kCars; ++p)
        if (progress.order[p] != previous_order[p] && progress.order[p + 1] == previous_order[p])
          ++overtakes;
    std::copy(progress.order, progress.order + kCars, previous_order);
  }

  // The lap table.
  std::string table = "car ability  laps:";
  for (int lap = 1; lap <= kLaps; ++lap) table += "   " + std::to_string(lap) + "  ";
  table += "\n";
  for (int car = 0; car < kCars; ++car) {
    char row[200];
    std::snprintf(row, sizeof row, "%3d  %5.2f       ", car, ability[car]);
    table += row;
    for (size_t lap = 0; lap < crossings[car].size(); ++lap) {
      std::snprintf(row, sizeof row, " %5.1f",
                    crossings[car][lap] - (lap ? crossings[car][lap - 1] : 0.0f));
      table += row;
    }
    std::snprintf(row, sizeof row, "   worst stop %.1f s, off %.1f s\n",
                  float(worst_slow[car]) / kSecond, float(worst_off[car]) / kSecond);
    table += row;
  }
  std::printf("%s", table.c_str());
  std::printf("finish order:");
  for (int i = 0; i < finished; ++i) std::printf(" %d", finish_order[i]);
  std::printf("\novertakes after 12 s: %d, frames %d\n", overtakes, frame);
}

// What the drivers do on the car physics as it stands: every state stays
// finite, the field gets round the oval lap after lap, and cars pass.
TEST(AiRace, EightDriversGetRoundTheDemoOval) {
  RaceResult r;
  run_race(r);
  EXPECT_TRUE(r.finite);
  size_t laps = 0;
  for (int car = 0; car < kCars; ++car) laps += r.crossings[car].size();
  EXPECT_GE(laps, 10u);
  EXPECT_GE(r.overtakes, 1);
}

// The race as a player would judge it. Lap times: no faster than the line's
// length at the stocker's top speed (49 m/s, about 110 mph) and no slower
// than at a quarter of it.
TEST(AiRace, EightDriversRaceFiveLapsOnTheDemoOval) {
  RaceResult r;
  run_race(r);
  ASSERT_TRUE(r.finite);
  const float fastest = r.line_length / 49.0f, slowest = 4 * fastest;
  for (int car = 0; car < kCars; ++car) {
    ASSERT_EQ(r.crossings[car].size(), size_t(kLaps)) << "car " << car;
    EXPECT_LE(r.worst_slow[car], 5 * kSecond) << "car " << car << " stuck";
    EXPECT_LE(r.worst_off[car], 5 * kSecond) << "car " << car << " off the surface";
    for (int lap = 1; lap < kLaps; ++lap) {
      const float t = r.crossings[car][size_t(lap)] - r.crossings[car][size_t(lap - 1)];
      EXPECT_GE(t, fastest) << "car " << car << " lap " << lap + 1;
      EXPECT_LE(t, slowest) << "car " << car << " lap " << lap + 1;
    }
  }
  // Pairs of drivers in which the faster finished ahead.
  int right = 0, pairs = 0;
  for (int i = 0; i < kCars; ++i)
    for (int j = i + 1; j < kCars; ++j, ++pairs) {
      const int a = r.finish_order[i], b = r.finish_order[j];  // a finished ahead of b
      if (r.ability[a] > r.ability[b]) ++right;
    }
  EXPECT_GT(2 * right, pairs);
  EXPECT_GE(r.overtakes, 1);
}

}  // namespace
