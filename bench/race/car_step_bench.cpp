// The car physics of a full field: 16 demo stockers lapping the demo oval
// with scripted controls (a driver of our own that steers at a point ahead
// on the oval's middle line), no rendering. One iteration is one physics
// frame of all 16 cars (their steps and the car-to-car pass).
// "realtime_multiple" is physics frames per second of the thread's CPU time
// over the 57 a game second needs: how many times faster than real time the
// field runs on one core. It is taken from CPU time, not wall time, so that
// a loaded machine (other programs on the core, the thread waiting to run)
// does not show as slower physics; "wall_realtime_multiple" is the same
// from wall time, what this run saw. BM_SixteenCarFaceQueries times the steps' face collection
// alone at the same places, to show the share of the geometry queries.
// A figure from one machine says little on another, or on the same one
// under load (a busy sibling thread of the core, the caches shared): so the
// physics benchmark also times, every 64th frame, one pass of the field's
// face queries as its reference, in the same run and under the same load,
// and prints "us_per_frame", "reference_us" and their ratio
// "frame_in_references", which moves far less with the machine than the
// times do.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>

#include "QS2/collision.h"
#include "race/car.h"
#include "race/car_frame.h"
#include "race/car_step.h"
#include "tests/race/oval_world.h"

namespace {

constexpr int kCars = 16;
constexpr double kFramesPerSecond = 57.0;

// Aims at a point 20 m ahead on the middle line of the track, counter-
// clockwise seen from above; a steady part throttle.
void scripted_driver(CarControls* out, int car) {
  const CarState& c = cars[car];
  const Qs2OvalParams oval;
  const float a = oval.straight_length / 2, r = oval.turn_radius + oval.track_width / 2;
  const float x = c.position.x, z = c.position.z;
  const float ahead = 20.0f * kDemoUnitsPerMetre;
  float tx, tz;
  if (x > -a && x < a) {
    tx = x + (z < 0 ? ahead : -ahead);
    tz = z < 0 ? -r : r;
  } else {
    const float cx = x >= a ? a : -a;
    const float phi = std::atan2(z, x - cx) + ahead / r;
    tx = cx + r * std::cos(phi);
    tz = r * std::sin(phi);
  }
  const float dx = tx - x, dz = tz - z, d = std::sqrt(dx * dx + dz * dz);
  // Positive steering turns left, away from the car's right.
  const float left = -(dx * c.right.x + dz * c.right.z) / (d > 0 ? d : 1.0f);
  *out = CarControls{};
  out->steering = std::fmax(-1.0f, std::fmin(1.0f, 2.5f * left));
  out->throttle = c.speed < 0.45f * kDemoUnitsPerMetre ? 0.8f : 0.2f;  // 26 m/s
}

struct Field {
  std::unique_ptr<OvalWorld> world;
  Field() {
    world = std::make_unique<OvalWorld>(kCars, kControlComputer);
    CarPhysicsNeighbours hooks{};
    hooks.ai_step = scripted_driver;
    car_set_physics_neighbours(&hooks);
    // Under way before the measurement.
    world->run(10 * 57);
  }
};

Field& field() {
  static Field f;
  return f;
}

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// One pass of every car's face collection at the cars' places: the
// reference the physics frame is measured against.
void face_query_pass() {
  car_empty_touched_lists();
  for (int i = 0; i < kCars; ++i) {
    car_current_index = i;
    car_current = &cars[i];
    car_collect_faces();
  }
  benchmark::DoNotOptimize(car_faces[0]);
}

void BM_SixteenCarPhysics(benchmark::State& state) {
  Field& f = field();
  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = thread_cpu_seconds();
  double reference_cpu = 0;
  int references = 0;
  int64_t n = 0;
  for (auto _ : state) {
    f.world->frame();
    benchmark::DoNotOptimize(cars[0].position);
    if (++n % 64 == 0) {
      // Outside the frames' time, in the same run.
      state.PauseTiming();
      const double r0 = thread_cpu_seconds();
      for (int k = 0; k < 8; ++k) face_query_pass();
      reference_cpu += (thread_cpu_seconds() - r0) / 8;
      ++references;
      state.ResumeTiming();
    }
  }
  // The frames' own CPU time: the references' (and the pauses') left out.
  const double cpu = thread_cpu_seconds() - cpu_start - reference_cpu * 8;
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const double frames = double(state.iterations());
  state.counters["realtime_multiple"] = frames / cpu / kFramesPerSecond;
  state.counters["wall_realtime_multiple"] = frames / elapsed.count() / kFramesPerSecond;
  state.counters["us_per_car_step"] = cpu / frames / kCars * 1e6;
  state.counters["us_per_frame"] = cpu / frames * 1e6;
  if (references > 0) {
    const double reference_us = reference_cpu / references * 1e6;
    state.counters["reference_us"] = reference_us;
    state.counters["frame_in_references"] = cpu / frames * 1e6 / reference_us;
  }
  double faces = 0, speed = 0, upright = 0;
  for (int i = 0; i < kCars; ++i) {
    car_current_index = i;
    car_current = &cars[i];
    car_collect_faces();
    faces += car_face_count;
    speed += cars[i].speed;
    upright += cars[i].up.y > 0.9f ? 1 : 0;
  }
  state.counters["cars_upright"] = upright;
  state.counters["faces_per_car"] = faces / kCars;
  state.counters["mean_speed_mph"] = speed / kCars * 57.0 / kDemoUnitsPerMetre * 2.23694;
}
BENCHMARK(BM_SixteenCarPhysics)->Unit(benchmark::kMicrosecond);

void BM_SixteenCarFaceQueries(benchmark::State& state) {
  field();
  for (auto _ : state) face_query_pass();
}
BENCHMARK(BM_SixteenCarFaceQueries)->Unit(benchmark::kMicrosecond);

}  // namespace
