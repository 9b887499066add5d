// BM_RaceFrame640 (and BM_RaceFrame1024 at 1024 x 768): the whole race
// frame of the program, as a player's race
// runs it: physics of 16 cars, computer drivers, lap tracking, cameras,
// particles, sounds, the scene with the mirror, the HUD and the present, at
// 640 x 480 through the OpenGL device headless (EGL surfaceless, Mesa's
// software rasteriser). The program starts in this process on the demo data
// in a scratch folder; a director on its callback stack takes the menus to a
// quick race against 15 computer cars, hands the player's car to a computer
// driver, lets the race settle for a second, then times the passes of the
// main loop for the rest of the run and quits.
//
// The game clock is fake and moves 1/60 s a pass, so each pass computes the
// physics frames a 60 Hz display would (0.95 a frame). Wall time is real.
//
// The race holds itself to the display's 60 Hz; the fake clock's passes
// meet each deadline, so the passes run as fast as the frames are drawn.
//
// Counters: fps (passes a wall second), cpu_cores (process CPU seconds a
// wall second, every thread), capped_cpu_cores (process CPU of 60 frames:
// what a second of the capped race costs), main_thread_ms (main thread CPU a frame: our
// code and the GL front end on it), other_threads_ms (the rasteriser's
// threads and the sound mixer, a frame).
// The rasteriser's thread count is the program's choice (two, none below
// three usable cores) unless LP_NUM_THREADS is set: run once with it unset
// and once with LP_NUM_THREADS=<usable cores> for the rasteriser's own
// count, the reference.
// Each repetition runs the program's whole start-up and shutdown again in
// this process; the statistics are those of the five runs.
// The argument is the render options' shadow setting: 3 the cars' rendered
// silhouettes (the default), 1 the fixed texture, 0 no shadows; the
// benchmark runs each in one run, so that what the shadows cost reads off
// like for like. Pinned with taskset to one or two cores, the program's own
// rasteriser-thread choice follows the cores it may use.
// With RVA2_TEST_FRAMES naming a folder, the last timed frame is written
// there as race_frame_640.ppm.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "QS2DriverDirect3D8/d3d8_settings.h"
#include "platform/input.h"
#include "platform/window.h"
#include "platform/window_internal.h"
#include "presentation/loading.h"
#include "race/car.h"
#include "race/car_params.h"
#include "race/race_event.h"
#include "rva2/program_loop.h"
#include "shell/message_box.h"
#include "shell/shell.h"
#include "store/store.h"
#include "tests/support/demo_home.h"
#include "tests/support/fake_time.h"
#include "tests/support/fatal.h"
#include "tests/support/probe_pixels.h"

namespace {

constexpr double kPassSeconds = 1.0 / 60.0;  // game time a pass
constexpr int kSettlePasses = 60;            // passes of the race before the timing
constexpr int kTimedPasses = 600;

double cpu_seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Director {
  FakeTime* time = nullptr;
  int shadow = 3;  // the render options' "shadow"
  int width = 640, height = 480;
  std::string waiting_for, failure;
  int passes = 0, main_menu_passes = 0, race_passes = 0;
  bool handed_over = false, done = false;
  std::chrono::steady_clock::time_point wall0;
  double thread0 = 0, process0 = 0;
  double wall = 0, thread = 0, process = 0;
};
Director* director = nullptr;

void fail(const std::string& why) {
  if (director->failure.empty()) director->failure = why;
  plat::msg_post_quit(99);
}

void type(const char* key, const char* next) {
  if (!plat::input_inject_text(key)) fail(std::string("the queue refused the key ") + key);
  director->waiting_for = next;
}

void fake_wait(uint32_t ms) { director->time->advance_ms(ms < 500 ? 500 : ms); }

void in_race() {
  Director& d = *director;
  d.time->advance_seconds(kPassSeconds);
  const int player = race_event_player_car();
  if (!d.handed_over && player >= 0 && player < car_count) {
    car_set_control_source(player, kControlComputer, kMotionSimulated);
    d.handed_over = true;
  }
  if (d.done) return;
  ++d.race_passes;
  if (d.race_passes == kSettlePasses) {
    d.wall0 = std::chrono::steady_clock::now();
    d.thread0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
    d.process0 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
  } else if (d.race_passes == kSettlePasses + kTimedPasses) {
    // With RVA2_TEST_FRAMES, to compare pictures.
    save_screen(("race_frame_" + std::to_string(d.width)).c_str());
    d.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - d.wall0).count();
    d.thread = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - d.thread0;
    d.process = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - d.process0;
    d.done = true;
    if (car_count != 16) fail("the race has " + std::to_string(car_count) + " cars, not 16");
    plat::msg_post_quit(0);
  }
}

void in_menus() {
  Director& d = *director;
  d.time->advance_seconds(0.02);
  const std::string page = qsshell_current_page_name();
  if (!d.waiting_for.empty() && page != d.waiting_for) return;
  d.waiting_for.clear();
  if (page == "MainMenu") {
    if (d.main_menu_passes++ == 1) type("q", "QuickRaceCar");  // drawn once first
  } else if (page == "QuickRaceCar") {
    type("r", "QuickRaceTrack");
  } else if (page == "QuickRaceTrack") {
    Store* s = qsshell_store();
    store_push_section(s, "quick race info");
    store_set_int(s, "quick race laps", 20);
    store_set_int(s, "quick race opponents", 15);
    store_pop_section(s);
    type("r", "QuickRaceResults");
  }
}

void direct() {
  Director& d = *director;
  if (++d.passes == 1) {
    // Read when the race sets its track up.
    if (D3D8Settings* o = D3D8_GetOptionsStore()) o->set_int("misc", "shadow", d.shadow);
    LoadingNeighbours pictures = loading_neighbours();
    pictures.wait = fake_wait;
    loading_set_neighbours(pictures);
    if (SDL_Window* w = plat::window_sdl(game_window)) {
      SDL_SetWindowMaximumSize(w, d.width, d.height);
      SDL_SetWindowMinimumSize(w, d.width, d.height);
      SDL_SetWindowSize(w, d.width, d.height);
    }
  }
  if (race_event_is_running()) return in_race();
  if (qsshell_is_active()) return in_menus();
  d.time->advance_seconds(0.02);
}

void race_frame(benchmark::State& state, int width, int height) {
  DemoHome game(RVA2_MKDEMO_PATH);
  if (!game.built()) {
    state.SkipWithError("the demo data builder failed");
    return;
  }
  for (auto _ : state) {
    FakeTime time;
    Director d;
    d.time = &time;
    d.shadow = int(state.range(0));
    d.width = width;
    d.height = height;
    director = &d;
    shell_callback_push(direct, nullptr, nullptr);
    shell_start("-nointro -noexecheck", nullptr);
    shell_callback_remove(direct);
    director = nullptr;
    if (!d.failure.empty() || !d.done) {
      state.SkipWithError(d.failure.empty() ? "the race did not run its frames"
                                            : d.failure.c_str());
      return;
    }
    state.SetIterationTime(d.wall / kTimedPasses);
    state.counters["fps"] = kTimedPasses / d.wall;
    state.counters["cpu_cores"] = d.process / d.wall;
    state.counters["main_thread_ms"] = 1000 * d.thread / kTimedPasses;
    state.counters["other_threads_ms"] = 1000 * (d.process - d.thread) / kTimedPasses;
    // The race is held to the display's rate: what a second of it costs at
    // 60 Hz, in cores (goal: at most one).
    state.counters["capped_cpu_cores"] = d.process / kTimedPasses * 60.0;
  }
}
void BM_RaceFrame640(benchmark::State& state) { race_frame(state, 640, 480); }
void BM_RaceFrame1024(benchmark::State& state) { race_frame(state, 1024, 768); }

BENCHMARK(BM_RaceFrame640)
    ->ArgName("shadow")
    ->Arg(3)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5);
// The same race at 1024 x 768, the silhouettes and none.
BENCHMARK(BM_RaceFrame1024)
    ->ArgName("shadow")
    ->Arg(3)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5);

}  // namespace
