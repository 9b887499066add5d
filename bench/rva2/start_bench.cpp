// BM_StartToMainMenu: the program from its start to the main menu's first
// drawn frame, on the demo data in a scratch folder, headless, with the
// intro pictures skipped ("-nointro") and on the real clock: how long a
// player waits for the menus. A frame function on the callback stack sees
// the main menu drawn once, takes the time and quits; the shutdown is not
// timed. One run a process, as the program starts once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "platform/window.h"
#include "rva2/program_loop.h"
#include "shell/shell.h"
#include "tests/support/demo_home.h"

namespace {

struct Watch {
  std::chrono::steady_clock::time_point start;
  double seconds = 0;
  int main_menu_passes = 0;
  bool done = false;
};
Watch* watch = nullptr;

void on_frame() {
  Watch& w = *watch;
  if (w.done || !qsshell_is_active() || qsshell_current_page_name() != std::string("MainMenu"))
    return;
  // The first pass on the page draws it; the second sees it drawn.
  if (w.main_menu_passes++ < 1) return;
  w.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - w.start).count();
  w.done = true;
  plat::msg_post_quit(0);
}

void BM_StartToMainMenu(benchmark::State& state) {
  DemoHome game(RVA2_MKDEMO_PATH);
  if (!game.built()) {
    state.SkipWithError("the demo data builder failed");
    return;
  }
  for (auto _ : state) {
    Watch w;
    watch = &w;
    shell_callback_push(on_frame, nullptr, nullptr);
    w.start = std::chrono::steady_clock::now();
    shell_start("-nointro", nullptr);
    shell_callback_remove(on_frame);
    watch = nullptr;
    if (!w.done) {
      state.SkipWithError("the main menu was never drawn");
      return;
    }
    state.SetIterationTime(w.seconds);
    state.counters["seconds"] = w.seconds;
    state.counters["goal_seconds"] = 3.0;
  }
}
BENCHMARK(BM_StartToMainMenu)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
