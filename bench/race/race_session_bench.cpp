// Whole demo races of 16 computer cars on the demo oval, no rendering: the
// session's start, its frame on a fake clock of 60 displayed frames per
// game second (the physics, lap tracking, flags, the frame ring and its
// interpolation) until the player's finish ends it. "realtime_multiple" is
// game seconds per wall second on one core; BM_SixteenCarPhysics shows how
// much of that the car physics alone takes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "race/car.h"
#include "race/car_params.h"
#include "race/lap_tracking.h"
#include "race/race_event.h"
#include "tests/race/session_world.h"

namespace {

void BM_DemoRaceSession(benchmark::State& state) {
  auto world = std::make_unique<SessionWorld>();
  world->set_int("num demo opponents", 15);
  world->set_int("num demo laps", 2);
  double game_seconds = 0.0, wall_seconds = 0.0;
  int sessions = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    world->start(kEventDemoRace);
    int frames = 0;
    bool handed_over = false;
    while (world->running() && frames < 60 * 900) {
      world->frame();
      ++frames;
      // Nobody at the controls: the player's slot drives itself too.
      if (!handed_over && race_event_state().started) {
        car_set_control_source(0, kControlComputer, kMotionSimulated);
        handed_over = true;
      }
    }
    wall_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    game_seconds += frames / 60.0;
    ++sessions;
  }
  state.counters["realtime_multiple"] = game_seconds / wall_seconds;
  state.counters["game_seconds_per_session"] = game_seconds / sessions;
  state.counters["cars"] = car_count;
}
BENCHMARK(BM_DemoRaceSession)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
