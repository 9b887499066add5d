// The computer drivers' share of a physics frame: eight cars racing on the
// demo oval, each keeping its line places and choosing its controls.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ai/ai.h"
#include "ai/ai_control.h"
#include "race/car.h"
#include "race/car_physics_hooks.h"
#include "tests/race/oval_world.h"
#include "tests/support/fatal.h"

namespace {

// One frame of the drivers of eight cars in mid-race (the cars' poses
// after 20 s of racing; the physics is not stepped inside the loop).
void BM_AiFrameOfEightCars(benchmark::State& state) {
  constexpr int kCars = 8;
  OvalWorld world(kCars, kControlComputer, "demo");
  world.computer_drivers();
  for (int car = 0; car < kCars; ++car) {
    ai_init_car_speed(car, 0.86f + 0.04f * float(car));
    ai_reset_car(car);
  }
  world.run(20 * 57);
  CarControls controls{};
  for (auto _ : state) {
    for (int car = 0; car < kCars; ++car) {
      car_current_index = car;
      car_current = &cars[car];
      ai_track_lines(car);
      ai_step(&controls, car);
    }
    ++car_frame_number;
    benchmark::DoNotOptimize(controls);
  }
  ai_test_reset();
}
BENCHMARK(BM_AiFrameOfEightCars);

}  // namespace
