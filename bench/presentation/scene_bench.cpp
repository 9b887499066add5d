// A race frame of the demo oval with 16 cars on the grid, the chase camera
// and the mirror on, at 640 x 480 on the OpenGL device, headless on Mesa's
// software rasteriser.
//
// Counters: fps, and main_thread_cpu_share, the part of the process's CPU
// time spent on the program's own thread (our scene, engine and driver code
// with the GL front end that runs on it) against the rasteriser's threads.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "QS2DriverDirect3D8/d3d8_driver.h"
#include "presentation/newrender.h"
#include "tests/presentation/scene_harness.h"

namespace {

double cpu_seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_RaceFrame16Cars(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  const std::string folder = (std::filesystem::temp_directory_path() / "rva2_scene_bench").string();
  std::filesystem::remove_all(folder);
  std::string error;
  if (!scene_harness_make_demo(RVA2_MKDEMO_PATH, folder, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  SceneHarnessOptions options;
  options.gl = true;
  options.log = false;
  if (!scene_harness_open(folder, options, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<char> rgb(size_t(640) * 480 * 3);
  newrender_render_frame(nullptr);  // textures and buffers resident
  LFBRead(rgb.data());
  const double thread0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID),
               process0 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
  for (auto _ : state) newrender_render_frame(nullptr);
  LFBRead(rgb.data());  // waits for the last frame
  const double thread = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - thread0;
  const double process = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["main_thread_cpu_share"] = process > 0 ? thread / process : 0.0;
  scene_harness_close();
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_RaceFrame16Cars)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
