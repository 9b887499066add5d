// Skid marks at the highest level (a ring of 5000 records): one rendered
// frame's update of 16 cars sliding on a scene without ground, and the
// drawing of a full ring near the camera, with the triangles handed to a
// sink instead of a device (what is measured is the marks' own work).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_internal.h"
#include "QS2DriverDirect3D8/d3d8_settings.h"
#include "presentation/skidmark.h"
#include "race/car.h"
#include "race/car_frame.h"
#include "race/framering.h"

namespace {

D3D8MemorySettings options;
D3D8Settings* open_options(const char*, std::string*) { return new D3D8MemorySettings(options); }
D3D8Settings* no_game() { return nullptr; }
const D3D8StoreLink kLink = {open_options, no_game};

int triangles = 0;
void sink(const ColourVertex* v, int n) {
  triangles += n;
  benchmark::DoNotOptimize(v);
}
void no_state(int) {}

// 16 cars in a row, each turned by `yaw`, sliding at full strength.
void place_cars(float step, float yaw) {
  static int last = -1;
  if (!framering_get(1)) {
    framering_clear();
    framering_begin(&last, 1);
  }
  PhysicsFrame* f = framering_get(0);
  for (int c = 0; c < kCarSlots; ++c) {
    FrameCarRecord& r = f->cars[c];
    r.position = {float(c) * 4.0f, 0.0f, step};
    r.up = {0, 1, 0};
    r.forward = {std::sin(yaw), 0.0f, std::cos(yaw)};
    r.right = {std::cos(yaw), 0.0f, -std::sin(yaw)};
    for (int w = 0; w < kCarWheels; ++w) {
      car_wheel_render[c].skid[w] = 0.1f;
      car_wheel_render[c].terrain[w] = 0;
    }
  }
  PhysicsFrame* next = framering_get(1);
  *next = *f;
  next->frame_number = 1;
  framering_interpolate(0.0f);
}

void start() {
  options = D3D8MemorySettings{};
  options.set_int("misc", "skidmarks", 4);
  D3D8_SetStoreLink(&kLink);
  d3d8_options_reset_module();
  D3D8_ReadOptions();
  skidmark_test_reset();
  SkidmarkNeighbours n{};
  n.draw_triangles = sink;
  n.mark_state = no_state;
  skidmark_set_neighbours(&n);
  car_test_reset();
  car_count = kCarSlots;
  for (CarState& c : cars)
    for (int w = 0; w < kCarWheels; ++w) {
      c.wheels[w].local_position = {w % 2 ? 0.8f : -0.8f, 0.48f, w < 2 ? 1.35f : -1.35f};
      c.wheels[w].radius = 0.33f;
    }
  skidmark_init();
}

void stop() {
  skidmark_test_reset();
  d3d8_options_reset_module();
  D3D8_SetStoreLink(nullptr);
  framering_test_reset();
  car_frame_test_reset();
  car_test_reset();
}

void BM_SkidmarkUpdateSixteenCars(benchmark::State& state) {
  start();
  int frame = 0;
  for (auto _ : state) {
    place_cars(float(frame) * 0.3f, 0.2f * std::sin(float(frame) * 0.1f));
    skidmark_update();
    ++frame;
  }
  stop();
}
BENCHMARK(BM_SkidmarkUpdateSixteenCars);

void BM_SkidmarkDrawFullRing(benchmark::State& state) {
  start();
  // Strength jumping between full and half finishes a quad every second
  // update: the whole ring becomes visible.
  for (int i = 0; i < 2 * 5000; ++i) skidmark_extend(i % 16, 2, i % 4 < 2 ? 1.0f : 0.5f);
  for (auto _ : state) {
    triangles = 0;
    skidmark_draw();
    benchmark::DoNotOptimize(triangles);
  }
  state.counters["triangles"] = triangles;
  stop();
}
BENCHMARK(BM_SkidmarkDrawFullRing);

}  // namespace
