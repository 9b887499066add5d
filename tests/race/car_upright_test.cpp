// The demo car stays on its wheels when driven as a player with keys drives
// it: full lock snapped on and off on grass and on dirt, lock held under
// hard braking, reversing on full lock, crossing between the banked turn and
// the flat infield and over the infield's fan hub, and a side touch from a
// computer car alongside. Each case steps the real car at the physics rate
// with the keys' steering filter on and watches the car's tilt from upright,
// its speed and, for a touch, how far the touched car's heading turns.
// Beside them: the seam between the banked track and the infield, and a
// quick race's rolling start in the pack with a wheel and with keys.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "core/game_rand.h"
#include "race/car.h"
#include "race/car_params.h"
#include "race/car_physics_hooks.h"
#include "race/race_event.h"
#include "tests/race/oval_world.h"
#include "tests/race/race_option.h"
#include "tests/race/session_world.h"
#include "tests/support/case_names.h"
#include "tools/demo/qs2_demo.h"

namespace {

constexpr int kSecond = 57;  // physics steps a second
constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDegree = kPi / 180.0f;
constexpr float kM = kDemoUnitsPerMetre;

float kmh(const CarState& c) {
  const Vector3 p = c.momentum;
  const float per_step = std::sqrt(p.x * p.x + p.z * p.z) * c.velocity_scale / kM;
  return per_step * float(kSecond) * 3.6f;
}
// The car's up axis from vertical, in degrees: roll and pitch together.
float tilt(const CarState& c) {
  return std::acos(std::fmax(-1.0f, std::fmin(1.0f, c.up.y))) / kDegree;
}
float heading(const CarState& c) { return std::atan2(c.forward.z, c.forward.x); }

// A stretch of the drive, `after` seconds after the one before began (and
// once the car is east of `past_x` metres): the steering the keys ask for
// and the pedals. kHold throttle holds the case's speed (full throttle below
// it, easing off over the last 30 km/h).
struct Stretch {
  float after;
  float steering;
  float throttle;
  float brake;
  float past_x = -1e9f;
};
constexpr float kHold = -1.0f;
// km/h over the held speed that a car held to it may reach: a dab of brake
// holds it within a few.
constexpr float kRunAway = 15.0f;

enum class Field { kOval, kWide };

struct UprightCase {
  std::string name;
  Field field;
  Vector3 start;    // metres
  Vector3 forward;  // level, not unit
  float speed;      // km/h held under kHold
  float seconds;
  std::vector<Stretch> drive;
  bool reverse = false;      // in reverse gear from the start
  float slide = 0.0f;        // km/h sideways to the left at the start (after a spin)
  std::string car = "demo";  // the catalogue car
  float level = -1.0f;       // the player's simulation level; < 0 the car's own
  unsigned seed = 1;         // of the game's random numbers
  // A computer car this far to the car's left (metres, 0: none), steering
  // into it for `touch_seconds` from `touch_from`.
  float touch_left = 0.0f;
  float touch_from = 0.0f;
  float touch_seconds = 0.0f;
  float touch_steering = 0.0f;
};
void PrintTo(const UprightCase& c, std::ostream* os) { *os << c.name; }

// The oval stretched and widened, for drives on the dirt with room.
Qs2OvalParams wide_field() {
  Qs2OvalParams p;
  p.straight_length = 3000.0f * kM;
  p.track_width = 300.0f * kM;
  p.straight_segments = 40;
  p.lanes = 20;
  return p;
}

// Full lock snapped left and right, a second each, after `settle` seconds
// of getting up to speed.
std::vector<Stretch> snapped_lock(float settle) {
  std::vector<Stretch> d{{0, 0, kHold, 0}};
  for (int i = 0; i < 6; ++i) d.push_back({i ? 1.0f : settle, i % 2 ? -1.0f : 1.0f, kHold, 0});
  d.push_back({1, 0, kHold, 0});
  return d;
}
// Full lock snapped on for a moment and off again, a few times.
std::vector<Stretch> jabbed_lock(float settle) {
  std::vector<Stretch> d{{0, 0, kHold, 0}};
  for (int i = 0; i < 8; ++i) {
    d.push_back({i ? 0.3f : settle, i % 4 < 2 ? 1.0f : -1.0f, kHold, 0});
    d.push_back({0.2f, 0, kHold, 0});
  }
  return d;
}
// Full lock held while braking hard.
std::vector<Stretch> braking_lock(float settle) {
  return {{0, 0, kHold, 0}, {settle, 1, 0, 1}, {4, 0, 0, 1}};
}

std::vector<UprightCase> cases() {
  std::vector<UprightCase> t;
  // Grass: the south half of the infield, heading east.
  const Vector3 grass{-75, 0.02f, -30};
  // Dirt: the wide field's south straight, heading east.
  const Vector3 dirt{-1350, 0.02f, -210};
  for (int v : {20, 30, 40, 50, 60}) {
    const std::string s = std::to_string(v);
    t.push_back(
        {"GrassSnappedLock" + s, Field::kOval, grass, {1, 0, 0}, float(v), 12, snapped_lock(5)});
    t.push_back(
        {"GrassJabbedLock" + s, Field::kOval, grass, {1, 0, 0}, float(v), 10, jabbed_lock(5)});
    t.push_back(
        {"GrassBrakingLock" + s, Field::kOval, grass, {1, 0, 0}, float(v), 10, braking_lock(5)});
    t.push_back(
        {"DirtSnappedLock" + s, Field::kWide, dirt, {1, 0, 0}, float(v), 12, snapped_lock(5)});
    t.push_back(
        {"DirtJabbedLock" + s, Field::kWide, dirt, {1, 0, 0}, float(v), 10, jabbed_lock(5)});
    t.push_back(
        {"DirtBrakingLock" + s, Field::kWide, dirt, {1, 0, 0}, float(v), 10, braking_lock(5)});
  }
  // Sliding sideways, as after a spin: the wheels roll across the ground,
  // with the lock held one way and the other.
  for (int v : {20, 40, 60}) {
    const std::string s = std::to_string(v);
    for (float lock : {0.0f, 1.0f, -1.0f}) {
      const std::string how = lock == 0 ? "" : lock > 0 ? "LockIn" : "LockOut";
      UprightCase c{"GrassSideways" + s + how, Field::kOval, grass, {1, 0, 0}, 0, 6,
                    {{0, lock, 0, 0}}};
      c.slide = float(v);
      t.push_back(c);
      c.name = "DirtSideways" + s + how;
      c.field = Field::kWide;
      c.start = dirt;
      t.push_back(c);
    }
  }
  // Reversing on full lock, then forward on full lock the other way.
  t.push_back({"GrassReverseOnLock",
               Field::kOval,
               grass,
               {1, 0, 0},
               20,
               8,
               {{0, 1, 1, 0}, {4, -1, 1, 0}},
               true});
  // From the infield's middle east over the east turn's fan hub and across
  // the seam onto the banked turn, at an angle, then lock snapped on to come
  // back across it.
  for (int v : {40, 60}) {
    const std::string s = std::to_string(v);
    t.push_back({"OverTheHubOntoTheBank" + s,
                 Field::kOval,
                 {20, 0.02f, -8},
                 {1, 0, 0.05f},
                 float(v),
                 24,
                 {{0, 0, kHold, 0}, {0, 1, kHold, 0, 161}, {1.5f, 0, kHold, 0}}});
    t.push_back({"AcrossTheSeamAtAnAngle" + s,
                 Field::kOval,
                 {60, 0.02f, 30},
                 {1, 0, 0},
                 float(v),
                 20,
                 {{0, 0, kHold, 0}, {0, -1, kHold, 0, 154}, {1.5f, 0, kHold, 0}}});
  }
  // A computer car alongside steers into the car's side.
  for (int v : {30, 60, 90}) {
    const std::string s = std::to_string(v);
    for (float steer : {0.3f, 1.0f}) {
      UprightCase c{"SideTouch" + s + (steer < 1 ? "Light" : "Hard"),
                    Field::kWide,
                    dirt,
                    {1, 0, 0},
                    float(v),
                    12,
                    {{0, 0, kHold, 0}}};
      c.touch_left = 6.5f;
      c.touch_from = 6;
      c.touch_seconds = 0.6f;
      c.touch_steering = -steer;
      t.push_back(c);
    }
  }
  // Every case again in the demo's other cars: the late model and the
  // modified.
  const size_t stockers = t.size();
  for (const char* car : {"latemodel", "modified"})
    for (size_t i = 0; i < stockers; ++i) {
      UprightCase c = t[i];
      c.car = car;
      c.name = (car[0] == 'l' ? "LateModel" : "Modified") + c.name;
      t.push_back(c);
    }
  // The stocker's cases at the simulation levels of the game's starting
  // levels (novice 0, amateur 0.6) and its default (0.8).
  for (float level : {0.0f, 0.6f, 0.8f})
    for (size_t i = 0; i < stockers; ++i) {
      UprightCase c = t[i];
      c.level = level;
      c.name = "Level" + std::to_string(int(level * 10)) + c.name;
      t.push_back(c);
    }
  // At the novice level, across the seam at 60 km/h, the car meets the
  // south straight's outer wall at 45 degrees; the game's random numbers
  // decide how the body spheres meet it.
  for (const UprightCase& c : std::vector<UprightCase>(t)) {
    if (c.name != "Level0AcrossTheSeamAtAnAngle60") continue;
    for (unsigned seed = 2; seed <= 70; ++seed) {
      UprightCase wall = c;
      wall.name = c.name + "Seed" + std::to_string(seed);
      wall.seed = seed;
      t.push_back(wall);
    }
  }
  return t;
}

// The computer cars' controls of the current case.
CarControls touch_controls[2]{};
void touch_step(CarControls* out, int car) { *out = touch_controls[car & 1]; }
int keys_steer() { return 1; }

// Eases off over the last 30 km/h: the rear wheels spin up on the loose
// surface under full throttle and drive the car on for seconds after a lift.
float held_throttle(const CarState& c, float target) {
  return std::fmax(0.0f, std::fmin(1.0f, (target - kmh(c)) / 30.0f));
}

class CarUpright : public ::testing::TestWithParam<UprightCase> {};

TEST_P(CarUpright, TheCarStaysOnItsWheels) {
  const UprightCase& k = GetParam();
  OvalWorld world(k.touch_left > 0 ? 2 : 1, kControlPlayer, k.car,
                  k.field == Field::kWide ? wide_field() : Qs2OvalParams{});
  CarPhysicsNeighbours hooks = car_physics_neighbours();
  hooks.keyboard_steering = keys_steer;
  hooks.ai_step = touch_step;
  car_set_physics_neighbours(&hooks);
  if (k.level >= 0.0f) {
    // The level the player's options give, as the game loads its cars.
    set_race_option(&RaceSettings::simulation_level, k.level);
    for (int i = 0; i < car_count; ++i) {
      car_load_params(i);
      car_set_control_source(i, kControlPlayer, kMotionSimulated);
    }
  }
  touch_controls[0] = touch_controls[1] = CarControls{};
  // The physics draws on the game's random numbers: each case from the same
  // seed, whatever ran before it.
  game_srand(k.seed);
  const float length = std::hypot(k.forward.x, k.forward.z);
  const Vector3 forward{k.forward.x / length, 0, k.forward.z / length};
  world.place(0, {k.start.x * kM, k.start.y * kM, k.start.z * kM}, forward);
  if (k.touch_left > 0) {
    // Both cars computer driven: the touched one holds its line.
    car_set_control_source(0, kControlComputer, kMotionSimulated);
    car_set_control_source(1, kControlComputer, kMotionSimulated);
    // Left of a car heading +x is +z.
    world.place(1, {k.start.x * kM, k.start.y * kM, (k.start.z + k.touch_left) * kM}, forward);
  }
  if (k.reverse) cars[0].gear = -1;
  if (k.slide != 0.0f) {
    CarState& c = cars[0];
    const float per_step = k.slide / 3.6f * kM / float(kSecond);  // world units a step
    const float m = per_step / (c.velocity_scale * c.move_scale);
    c.momentum = {-c.right.x * m, 0.0f, -c.right.z * m};
  }

  float worst_tilt = 0.0f, worst_turn = 0.0f, peak_kmh = 0.0f;
  float touched_at = -1.0f;
  float yaw = heading(cars[0]), turned = 0.0f, start_yaw = 0.0f;
  const int steps = int(k.seconds * float(kSecond));
  size_t stretch = 0;
  float began = 0.0f;
  for (int f = 0; f < steps; ++f) {
    const float t = float(f) / float(kSecond);
    if (stretch + 1 < k.drive.size()) {
      const Stretch& next = k.drive[stretch + 1];
      if (t >= began + next.after && cars[0].position.x >= next.past_x * kM) {
        ++stretch;
        began = t;
      }
    }
    const Stretch& now = k.drive[stretch];
    CarControls& p = oval_player_controls;
    p.steering = now.steering;
    p.brake = now.brake;
    p.throttle = now.throttle == kHold ? held_throttle(cars[0], k.speed) : now.throttle;
    // A dab of brake when the held speed runs over.
    if (now.throttle == kHold && kmh(cars[0]) > k.speed + 2.0f) p.brake = 0.3f;
    if (k.touch_left > 0) {
      const bool steering_in = t >= k.touch_from && t < k.touch_from + k.touch_seconds;
      touch_controls[0] = p;
      touch_controls[1].steering = steering_in ? k.touch_steering : 0.0f;
      touch_controls[1].throttle = held_throttle(cars[1], k.speed);
      touch_controls[1].brake = kmh(cars[1]) > k.speed + 2.0f ? 0.3f : 0.0f;
    }
    ASSERT_TRUE(world.run(1)) << "at " << t << " s";
    const CarState& c = cars[0];
    worst_tilt = std::fmax(worst_tilt, tilt(c));
    peak_kmh = std::fmax(peak_kmh, kmh(c));
    float step = heading(c) - yaw;
    if (step > kPi) step -= 2 * kPi;
    if (step < -kPi) step += 2 * kPi;
    yaw = heading(c);
    turned += step;
    if (k.touch_left > 0 && touched_at < 0 && c.impact > 0.0f) {
      touched_at = t;
      start_yaw = turned - step;
    }
    if (touched_at >= 0)
      worst_turn = std::fmax(worst_turn, std::fabs(turned - start_yaw) / kDegree);
  }
  const CarState& c = cars[0];
  SCOPED_TRACE(testing::Message() << "end at (" << c.position.x / kM << ", " << c.position.y / kM
                                  << ", " << c.position.z / kM << ") m, " << kmh(c) << " km/h");
  EXPECT_LT(worst_tilt, 60.0f) << "the car rolled over";
  // Held to its speed or off the throttle, the car never runs much faster
  // than it was held or launched: no contact hands it energy.
  bool floored = false;
  for (const Stretch& s : k.drive) floored = floored || s.throttle > 0.0f;
  if (!floored) {
    EXPECT_LT(peak_kmh, std::fmax(k.speed, k.slide) + kRunAway)
        << "something handed the car energy";
  }
  if (k.touch_left > 0) {
    EXPECT_GE(touched_at, 0.0f) << "the computer car never touched";
    EXPECT_LT(worst_turn, 90.0f) << "the touch spun the car round (at " << touched_at << " s)";
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, CarUpright, ::testing::ValuesIn(cases()), case_name);

// The ground a car crosses from the turns' banking onto the flat infield:
// every face of the track and the infield faces up (no wrong-way normal),
// and every edge of the infield's rim is an edge of the track (no step and
// no gap at the seam), to a hundredth of a world unit.
TEST(DemoOvalGround, TheInfieldMeetsTheTrackWithoutAStepOrAGap) {
  const Qs2Model m = qs2_demo_oval_track();
  ASSERT_GE(m.meshes.size(), 5u);
  auto key = [](Vector3 v) {
    return std::to_string(std::lround(v.x * 100)) + "," + std::to_string(std::lround(v.y * 100)) +
           "," + std::to_string(std::lround(v.z * 100));
  };
  auto edge = [&](uint16_t a, uint16_t b) {
    std::string ka = key(m.geo_vertices[a]), kb = key(m.geo_vertices[b]);
    return ka < kb ? ka + "|" + kb : kb + "|" + ka;
  };
  std::map<std::string, int> track_edges, infield_edges;
  for (size_t mesh = 0; mesh < 5; ++mesh)
    for (const Qs2Face& f : m.meshes[mesh].faces) {
      const Vector3 p0 = m.geo_vertices[f.vertex[0]], p1 = m.geo_vertices[f.vertex[1]],
                    p2 = m.geo_vertices[f.vertex[2]];
      Vector3 e2{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z}, e1{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z},
          n;
      QS2_Cross3(&n, &e2, &e1);
      const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
      ASSERT_GT(length, 0.0f) << "a degenerate face in mesh " << mesh;
      // The turns bank at most 2.5 m over 16 m, about 9 degrees.
      EXPECT_GT(n.y / length, std::cos(10.0f * kDegree)) << "mesh " << mesh;
      auto& edges = mesh == 4 ? infield_edges : track_edges;
      for (int k = 0; k < 3; ++k) ++edges[edge(f.vertex[k], f.vertex[(k + 1) % 3])];
    }
  int rim = 0;
  for (const auto& [e, uses] : infield_edges) {
    if (uses != 1) continue;  // inside the infield
    ++rim;
    EXPECT_EQ(track_edges.count(e), 1u) << "the infield's edge " << e << " is not the track's";
  }
  EXPECT_GT(rim, 0);
}

// A quick race's rolling start in the pack of computer cars, the player
// driving round the oval's middle line: with a smooth wheel, with keys read
// at 20 Hz, and with keys that steer into the car alongside at the green
// flag. No car may roll over nor be turned round (its nose more than 90
// degrees off the way it travels) in the first laps.
struct StartCase {
  std::string name;
  bool keys;
  float lean_seconds;  // steering at the nearest car after the green flag
};
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class RollingStart : public ::testing::TestWithParam<StartCase> {};

float slip(const CarState& c) {
  const Vector3 p = c.momentum;
  const float v = std::hypot(p.x, p.z), f = std::hypot(c.forward.x, c.forward.z);
  if (v <= 0.0f || f <= 0.0f) return 0.0f;
  const float d = (p.x * c.forward.x + p.z * c.forward.z) / (v * f);
  return std::acos(std::fmax(-1.0f, std::fmin(1.0f, d))) / kDegree;
}

TEST_P(RollingStart, NoCarRollsOrTurnsRound) {
  const StartCase& k = GetParam();
  SessionWorld w;
  w.use_quick_race_shop();
  w.set_int("quick race opponents", 7);
  w.set_int("quick race laps", 3);
  w.start(kEventQuickRace);
  ASSERT_TRUE(w.running());
  const int player = race_event_player_car();
  ASSERT_GE(player, 0);
  if (k.keys) {
    CarPhysicsNeighbours hooks = car_physics_neighbours();
    hooks.keyboard_steering = keys_steer;
    car_set_physics_neighbours(&hooks);
  }
  const float green = w.rolling_start_seconds();
  int frame = 0;
  ControlSample held{};
  bool held_once = false;
  float taken = -1.0f;
  w.controls = [&](ControlSample* out) {
    const float t = float(frame) / 60.0f;
    ControlSample s = session_scripted_controls(player);
    if (k.keys) {
      // Keys read every third frame: full lock or none, full throttle or none.
      if (frame % 3 == 0 || !held_once) {
        held_once = true;
        s.steering = s.steering > 0.25f ? 1.0f : s.steering < -0.25f ? -1.0f : 0.0f;
        s.throttle = s.throttle > 0.5f ? 1.0f : 0.0f;
        held = s;
      }
      s = held;
    }
    // The player takes the car over from the pace driver after the green flag.
    if (taken < 0 && t >= green && cars[player].control_source == kControlPlayer) taken = t;
    if (taken >= 0 && t < taken + k.lean_seconds) {
      // At the nearest car.
      int near = -1;
      float best = 1e9f;
      for (int i = 0; i < car_count; ++i) {
        if (i == player) continue;
        const float d = std::hypot(cars[i].position.x - cars[player].position.x,
                                   cars[i].position.z - cars[player].position.z);
        if (d < best) best = d, near = i;
      }
      if (near >= 0) {
        const CarState& c = cars[player];
        const float right = (cars[near].position.x - c.position.x) * c.right.x +
                            (cars[near].position.z - c.position.z) * c.right.z;
        s.steering = right > 0 ? -1.0f : 1.0f;
      }
    }
    *out = s;
  };
  std::vector<float> worst_tilt(size_t(car_count), 0.0f), worst_slip(size_t(car_count), 0.0f);
  std::vector<float> slip_at(size_t(car_count), -1.0f);
  w.after_frame = [&] {
    const float t = float(++frame) / 60.0f;
    for (int i = 0; i < car_count; ++i) {
      const CarState& c = cars[i];
      worst_tilt[size_t(i)] = std::fmax(worst_tilt[size_t(i)], tilt(c));
      if (t > green && kmh(c) > 15.0f && slip(c) > worst_slip[size_t(i)]) {
        worst_slip[size_t(i)] = slip(c);
        slip_at[size_t(i)] = t;
      }
    }
  };
  w.run(green + 30.0f);
  for (int i = 0; i < car_count; ++i) {
    EXPECT_LT(worst_tilt[size_t(i)], 60.0f) << "car " << i << " rolled over";
    EXPECT_LT(worst_slip[size_t(i)], 90.0f)
        << "car " << i << " turned round at " << slip_at[size_t(i)] << " s";
  }
  EXPECT_GE(taken, green) << "the player never took the car over";
}

INSTANTIATE_TEST_SUITE_P(Pack, RollingStart,
                         ::testing::Values(StartCase{"Wheel", false, 0.0f},
                                           StartCase{"Keys", true, 0.0f},
                                           StartCase{"KeysIntoTheNextCar", true, 0.6f},
                                           StartCase{"KeysLongIntoTheNextCar", true, 1.0f}),
                         case_name);

}  // namespace
